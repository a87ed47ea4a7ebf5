// Parameter sets of the pupil search (presets A to D) and the three search descriptors.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/binary_runs.h"
#include "segmentation/contour_tracing.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// The parameters of one attempt of the pupil search. Radii are in down-sampled pixels.
struct CSegmentationPreset {
    std::int32_t scale = 0;             // down-sampling divisor of the search (4, 2 or 1)
    double minPupilRadius = 0.0;        // smallest radius of a traced contour
    double maxPupilRadius = 0.0;        // largest radius of a traced or merged contour
    std::int32_t medianSize = 0;        // median window of the edge map
    double thresholdFactor = 0.0;       // factor of the dark threshold
    double thresholdLow = 0.0;          // lower clamp of the dark threshold
    double maxDarkDeviation = 0.0;      // largest standard deviation of a candidate's dark pixels
    double thresholdOffset = 0.0;       // the dark threshold is at least the image minimum plus this
    double thresholdHigh = 0.0;         // upper clamp of the dark threshold
    double glintRatio = 0.0;            // bright-spot record of the edge map
    std::int32_t glintMaxRegion = 0;
    std::int32_t glintDilation = 0;
    double maxBrightPercent = 0.0;      // largest bright share of a candidate disc, in percent
    std::int32_t minContourPoints = 0;  // smallest traced contour
    double maxContourResidual = 0.0;    // residual limit of a traced contour
    std::array<std::int32_t, 5> minCoverage{};  // smallest angular coverage (degrees) per radius band
    std::array<double, 4> coverageRadii{};      // band limits of minCoverage
    std::vector<double> levelRatios;    // multiples of the mean edge strength used as levels
    double mergeTolerance = 0.0;        // largest centre and radius difference of two merged contours
    std::int32_t mergeMinCoverage = 0;  // both merged contours need more coverage than this
    double mergeMinRadius = 0.0;        // smallest radius of a merged circle
    double mergeResidualLarge = 0.0;    // residual limit of a merged circle of radius >= mergeRadiusSplit
    double mergeRadiusSplit = 0.0;
    double mergeResidualSmall = 0.0;    // residual limit below the split
    double smallCircleRadius = 0.0;     // small-circle limits of the contour filter
    double smallCircleResidual = 0.0;
};

// The four preset slots.
enum class EPresetSlot { A = 0, B = 1, C = 2, D = 3 };

// A copy of the preset in the given slot.
CSegmentationPreset SegmentationPreset(EPresetSlot slot);

// The images one pupil search works on, kept in its working record so that repeated searches reuse
// their memory instead of allocating (and first touching) several image-sized buffers each time.
struct CPupilSearchImages {
    vigra::BImage searched;  // the copy or down-sampled image the search runs on
    vigra::BImage smoothed;  // edge map stages
    vigra::BImage gradient;
    vigra::BImage spots;
    vigra::BImage edges;
    vigra::BImage bright;  // bright mask of the searched image
    CRunScratch spotRuns;  // bright-spot regions of the edge maps
    std::vector<double> resampling;  // intermediate values of the down-sampling
    std::vector<double> squares;     // squared gradient magnitudes of the edge maps
};

// Working record of a pupil search on a whole image.
struct CPupilSearchSettings {
    // The search mode a mode finder copies in (ESearchMode): kSearchExtraction (0) for a plain image; in
    // 12, 13, 14 the image is followed in memory by its half- and quarter-size copies.
    std::int32_t kind = kSearchExtraction;
    CSegmentationPreset preset;
    bool useEdgeMapA = false;  // (preset scale != 4)
    // Scratch images of the candidate measurement, reused between calls.
    vigra::BImage discImage;
    vigra::BImage maskedDiscImage;
    vigra::BImage darkDiscImage;
    // Scratch memory of the contour tracer, reused between levels and calls.
    CContourTraceWorkspace traceScratch;
    // Scratch images of the search itself, reused between calls. A record serves one search at a time.
    CPupilSearchImages images;
};

// Pupil search inside a region of interest [x0, x1) x [y0, y1).
struct CRoiDescriptor {
    // Stores the region with SetRoi.
    CRoiDescriptor(std::int32_t rx0, std::int32_t ry0, std::int32_t rx1, std::int32_t ry1);

    // Stores the region, kind 0 and maxPupilRadiusFull 0.0 when x1 != x0, y1 != y0 and all four are >= 0;
    // otherwise raises CSegmentationError and changes nothing. An inverted region is stored as given
    // (the region search refuses it).
    void SetRoi(std::int32_t rx0, std::int32_t ry0, std::int32_t rx1, std::int32_t ry1);

    CSegmentationPreset preset;
    double maxPupilRadiusFull = 0.0;
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t kind = kSearchExtraction;  // as in CPupilSearchSettings
};

// Pupil search in a centred square crop.
struct CCameraDescriptor {
    CSegmentationPreset preset;
    double maxPupilRadiusFull = 102.0;
    std::int32_t cropSide = 220;
    std::int32_t minSize = 160;
    std::int32_t kind = kSearchExtraction;  // as in CPupilSearchSettings
};

}  // namespace Corvane
