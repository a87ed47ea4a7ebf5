// Pupil core of the boundary finders: from a candidate circle, unwraps the image into a polar strip,
// finds the pupil edge in 32 angular sectors, drops inconsistent sectors, fits a circle robustly and
// stores the pupil as a Fourier contour. Also turns pupil-search candidates into candidate shapes.
#pragma once

#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Parameters of one pupil-core run (a fresh record per run; the finder sets the first three fields).
struct CBoundaryFinderParams {
    std::int32_t minPupilRadius = 10;  // accepted range of the fitted radius (rounded)
    std::int32_t maxPupilRadius = 144;
    bool reducedSize = false;          // callers then also set outerFactor 1.2, innerFactor 0.8, a 3 x 3 median
    std::int32_t smallRadius = 45;     // radius bands of the strip's outer radius
    std::int32_t mediumRadius = 60;
    std::int32_t largeRadius = 71;
    std::int32_t mediumMargin = 24;    // outer = R + 24 for smallRadius < R <= mediumRadius
    std::int32_t largeMargin = 36;     // outer = R + 36 for mediumRadius < R <= largeRadius
    std::int32_t hugeMargin = 24;      // outer = R + 24 for R > largeRadius
    std::int32_t rayCount = 256;       // columns (rays) of the polar strip
    std::int32_t sectorWidth = 8;      // rays per sector
    double edgeRatio = 0.35;
    std::vector<std::int32_t> strictSectors{7, 8, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    std::vector<std::int32_t> upperSectors{19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    double outerFactor = 1.65;         // outer = Round(outerFactor r) for small radii
    double innerFactor = 0.25;         // first searched radius = Round(innerFactor r)
    std::int32_t medianRows = 9;       // median window of the strip (rows: radial direction)
    std::int32_t medianColumns = 7;
    std::int32_t minBinWidth = 4;
    std::int32_t maxBinWidth = 16;
    std::int32_t targetBins = 8;
    double minPeakFraction = 0.35;
    std::int32_t gap = 1;
    std::int32_t bandHeight = 4;
    double minPercent = 4.8;
};

// Fits a circle to each candidate (in order) and merges runs of consecutive shapes whose centre and radius
// lie within 0.9 px of the run's first shape; each run gives its member with the most points (the earlier
// one on a tie). Raises Utils::CUtilsError for a candidate without points (or one the fit refuses).
std::vector<CBoundaryShape> BoundaryCandidates(const std::vector<CPointArray>& candidates);

// The pupil core around the circle (x, y, r): clears result.pupilFound and, when the pupil is confirmed,
// sets pupilFound, pupilCentreX/Y and pupilContour; nothing else of the result changes. A circle that is
// not finite or does not fit the image with an 8-pixel margin, too few consistent sectors, a failed robust
// fit or a radius outside the params' range leave the pupil not found without an exception. Errors of
// the filters (CImageFilterError, CSegmentationError) pass on. The image rows follow without gaps.
void FindPupilCore(const CBoundaryFinderParams& params, CSegmentationResult& result, const CCircleRecord& shape,
                   const CImageView& image);

// ---- Steps of the core, exposed for tests ----

// The polar strip around a seed: its centre (X, Y), the first searched row and the reserve.
struct CSeedStrip {
    vigra::BImage strip;
    int x = 0;
    int y = 0;
    int inner = 0;
    int reserve = 0;
};

// Samples the strip around the rounded seed: false (nothing sampled) when the circle is not finite or lies
// within 8 pixels (plus its radius) of a border.
bool UnwrapAroundSeed(const CBoundaryFinderParams& params, const CCircleRecord& seed, const CImageView& image,
                      CSeedStrip& out);

// Outer radius (rows) of the strip for the rounded seed (X, Y, R) in a W x H image: the radius-band rule,
// then clamps to the image, but never fewer than inner + reserve + 8 rows.
int SeedStripOuterRadius(const CBoundaryFinderParams& params, double r, int R, int X, int Y, int W, int H, int inner,
                         int reserve);

// The refined sector flags: a found sector keeps its flag when the mean (up to 4) or median (5 or 6) radius
// difference to its found neighbours (+-1, +-2, +-3, wrapping) is below 5, below 2 for the strict
// sectors; an isolated found sector is dropped; all upper sectors are dropped when fewer than half of
// them survive. Raises Segmentation::CSegmentationError for empty lists or lists of different lengths.
std::vector<bool> FilterRadialOutliers(const std::vector<bool>& flags, const std::vector<int>& radii,
                                       const std::vector<std::int32_t>& strictSectors,
                                       const std::vector<std::int32_t>& upperSectors);

// Robust circle through the sector points: needs more than 8 found and at least 8 consistent points, a fit
// to the found points with median absolute residual below 10 and RMS below 13; the inliers are the
// consistent points within 10 of the circle fitted to them. True when there are at least 8.
bool FitCircleRobust(const CPointArray& points, const std::vector<bool>& flags, const std::vector<bool>& refined,
                     CPointArray& inliers);

// Stores the pupil fitted to the inliers when its rounded radius lies in the params' range: centre, a
// contour of order 3 (23 or more inliers), 2 (11 to 22) or 1 (fewer), and pupilFound. Otherwise, or when a
// fit fails, pupilFound stays clear (a centre already set stays).
void StorePupilResult(const CBoundaryFinderParams& params, CSegmentationResult& result, const CPointArray& inliers);

}  // namespace Corvane
