// Sector edge search of the pupil core: in each angular sector (column block) of a polar strip, the radius
// (row) at which the pupil edge lies, confirmed by a contrast test across it.
#pragma once

#include <vector>

#include <vigra/stdimage.hxx>

namespace Corvane {

// The histogram, profile and split-contrast settings that the sector search hands to every sector.
struct CSectorHistogramParams {
    int minBinWidth = 8;
    int maxBinWidth = 16;
    int targetBins = 8;
    double minPeakFraction = 0.45;
    int kernelLength = 3;
    double peakRatio = 0.95;
    int maxDistance = 15;
    int gap = 1;
    int bandHeight = 10;
    double minPercent = 5.0;
};

// Parameters of the sector search as the pupil core builds them.
class CBoundarySearchParams : public CSectorHistogramParams {
public:
    // Raises CSegmentationError when sectorWidth < 0 or edgeRatio is not strictly between 0 and 1.
    CBoundarySearchParams(int sectorWidth, double edgeRatio);

    int sectorWidth;
    double edgeRatio;
};

// Parameters of one sector: the rows [inner, height - reserve) are searched.
class CSegmentationSettings : public CSectorHistogramParams {
public:
    // Raises CSegmentationError when inner or reserve is negative.
    CSegmentationSettings(int innerRows, int reserveRows);

    int inner;
    int reserve;
    int minRows = 5;
};

// One found flag and one radius per sector of sectorWidth columns, left to right. The strip holds grey
// values, the edge strip edge strengths, the validity strip non-zero where a pixel may be used; rows are
// radii. When no pixel is valid every sector is reported not found with radius inner. Raises
// CSegmentationError unless the three strips have one positive size (and for a negative inner or
// reserve); the image library's filters raise their own errors (a sector width that does not divide the
// strip, too few rows for the smoothing kernel).
void FindSectorEdges(const CBoundarySearchParams& params, std::vector<bool>& flags, std::vector<int>& radii,
                     const vigra::BImage& strip, const vigra::BImage& edgeStrip, const vigra::BImage& validityStrip,
                     int inner, int reserve);

// One sector: the row profile of the edge block over its valid pixels, smoothed, tested for a single
// dominant peak above minPeak; radius = inner + the peak's row (written even without a peak); found when
// there is a peak and the band just outside it is brighter than the band just inside. Raises
// CSegmentationError unless the three blocks have one positive size and height - reserve - inner >= minRows.
void FindSectorEdge(const CSegmentationSettings& settings, bool& found, int& radius, const vigra::BImage& strip,
                    const vigra::BImage& validity, const vigra::BImage& edge, double minPeak);

}  // namespace Corvane
