// Limbus search "EdgeIrisFinder": finds the outer iris boundary around a known pupil from the
// dark-to-bright step on the two sides of a 512-ray polar image, and accepts it only when it is plausible
// against the pupil.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Radius limits of the search core: radii must lie in [minRadius, maxRadius]; the two sides' radii count
// as agreeing when they differ by less than maxSideGap.
struct CRadiusSearchLimits {
    std::int32_t minRadius = 13;
    std::int32_t maxRadius = 200;
    std::int32_t maxSideGap = 60;
};

// The integer circle as a circle value, field by field.
CCircleRecord ToDoubleCircle(const CIntCircle& circle);

class EdgeIrisFinder : public CFinder {
public:
    // Empty point list and the defaults of SetDefaults.
    EdgeIrisFinder();
    ~EdgeIrisFinder() override = default;

    // "EdgeIrisFinder".
    std::string GetName() const override;

    // Searches the iris around the pupil of result (pupilFound must be set, else
    // Segmentation::CSegmentationError before anything but the iris flag and the point list changes).
    // Sets the iris centre and contour (empty contour and centre (0, 0) when nothing plausible is found);
    // when the contour's radius is above 0 sets irisFound and appends "+EdgeIrisFinder" to finderName. The
    // point list then holds the 512 boundary points. In the downscaled mode the image is resized by `scale`
    // and everything returned is in the caller's full-size coordinates. Raises CUtilsError from a failing
    // circle fit of the pupil contour, CImageFilterError from the polar sampling (a pupil centre off the
    // image) and CSegmentationError for an image view without pixels.
    void Find(CSegmentationResult& result, CImageView image) override;

    // Restores every field below to its default.
    void SetDefaults();

    // Radius range of the accepted iris. When maxRadius <= limit, stores the two radii; otherwise switches
    // to the downscaled mode with scale = limit / maxRadius and stores both radii times scale, rounded.
    void SetMaxSize(int minRadius, int maxRadius, int limit);

    // The variant for reduced-size searches: polar height 150, maximum boundary radius 140, no median
    // retries.
    void UseReducedSize();

    // The boundary search on a 512-column polar image (rows are distances from the pupil centre minus 1)
    // around the integer pupil circle: true with the (right, left) radius pair, false when no consistent
    // pair is found. polar is a plain view (stride = width). Raises CSegmentationError unless the view
    // has pixels and 512 columns.
    static bool SearchBoundaryCore(const CRadiusSearchLimits& limits, const CImageView& polar, const CIntCircle& pupil,
                                   int& right, int& left);

    // Whether the points (the refitted boundary) are plausible against the pupil: the fitted circle's radius
    // R strictly between the iris radius limits, pupil radius / R strictly inside the ratio pair of the
    // pupil's size class, and concentricity (g - d) / (g + d) above the minimum (d: centre distance,
    // g: radius difference). Raises CUtilsError when the circle fit fails.
    bool ValidateCandidate(const CPointArray& points, const CIntCircle& pupil) const;

    // Multiplies both centres and every contour coefficient of the result by factor.
    static void ScaleResult(CSegmentationResult& result, double factor);

    // Contrast-limited equalisation of a polar image with 4 x 4 tiles and the given clip limit.
    static void PrepareImage(vigra::BImage& polar, double clipLimit);

    CPointArray boundaryPoints;
    std::int32_t minIrisRadius = 70;
    std::int32_t maxIrisRadius = 210;
    std::int32_t polarWidth = 512;
    std::int32_t polarHeight = 256;
    std::pair<double, double> mediumPupilRatio{0.21, 0.65};  // pupil radius 36 .. 60
    std::pair<double, double> smallPupilRatio{0.11, 0.59};   // below 36
    std::pair<double, double> largePupilRatio{0.2595, 0.75};  // above 60
    std::int32_t smallPupilRadius = 36;
    std::int32_t largePupilRadius = 60;
    double minConcentricity = 0.6;
    std::int32_t minBoundaryRadius = 13;
    std::int32_t maxBoundaryRadius = 200;
    std::vector<std::int32_t> medianWindowSizes{13, 17};
    std::vector<double> clipLimits{2.0, 8.0};
    double scale = 1.0;
    bool downscale = false;

private:
    void FindFullSize(CSegmentationResult& result, const CImageView& image, const CCircleRecord& pupil);
    void SearchAndValidate(CSegmentationResult& result, const vigra::BImage& polar, const CIntCircle& pupil);
};

// The search core under the name the boundary stages of the glint locator use.
inline bool FindRadiiInPolarCore(const CRadiusSearchLimits& limits, const CImageView& polar, const CIntCircle& pupil,
                                 int& right, int& left)
{
    return EdgeIrisFinder::SearchBoundaryCore(limits, polar, pupil, right, left);
}

// ---- Steps of the search core, exposed for tests ----

// Side sectors of the 512 polar columns: per-column weights and the 80 columns of each side.
struct CSectorWeights {
    std::array<double, 512> weights{};
    std::vector<int> rightColumns;
    std::vector<int> leftColumns;
};
// The weights: 1 on columns 0..29, 226..275 and 492..511, ramps of 30 columns down after 30 and up
// before 226, 0 elsewhere; right side 0..59 and 492..511, left side 196..275.
CSectorWeights BuildSectorWeights512();

// Centred moving average of odd width w; the window shrinks symmetrically at both ends.
std::vector<double> MovingAverage(const std::vector<double>& values, int width);

// Three edge positions (0: none) of a radial gradient profile: the strongest-or-best-shaped peak, the
// strongest peak and the peak nearest the densest cluster of the candidates. The profile is smoothed in
// place (moving average of 3).
std::array<int, 3> EstimateEdgePositions(std::vector<double>& profile);

// Peaks of a 256-bin histogram: the number found and the first two peak bins (0 when absent).
struct CHistogramPeaks {
    int count = 0;
    int first = 0;
    int second = 0;
};
// The local maxima from bin 10 on that are the highest within 7 bins, are not within 20 bins of and
// within 5.0 of the previous one, and exceed a tenth of the strongest below bin 251. A histogram of
// fewer than 256 bins has none.
CHistogramPeaks FindHistogramPeaks(const std::vector<double>& histogram);

// Cluster value of a list: the positive value nearest the centre of the fullest of up to 10 bins; 0
// when no value is positive.
int EstimateRadiusFromProfile(const std::vector<int>& values);

// Boundary row of a table of grey values (rows of 60 values, top row nearest the pupil) by a histogram
// threshold between its two main peaks; 0 when none.
int HistogramThresholdRadius(const std::vector<std::uint8_t>& table, int rows);

// The consensus of one side's three radius values: the values v != 0 with v <= maxRadius and v > floor
// are kept (candidates); values <= floor count as rejected. The median is the only kept value when no
// value was rejected, or the integer median of two or more kept values when all lie within 2 of it;
// otherwise 0.
struct CSideConsensus {
    int median = 0;
    std::vector<int> candidates;
};
// See CSideConsensus; floor is o + minimum radius + 1 of the search.
CSideConsensus MedianConsensus(const std::array<int, 3>& values, int floor, int maxRadius);

// Removes the values below the minimum.
void KeepValuesAtLeast(std::vector<int>& values, int minimum);

// The pair (a from right, b from left) with the smallest |a - b|, the first such pair on a tie; false
// when either list is empty.
bool FindClosestPair(const std::vector<int>& right, const std::vector<int>& left, int& a, int& b);

// The 512-point boundary from the right radius a and the left radius b around (cx, cy): a on the right
// sector, b on the left one, linear (rounded) transitions in between. centre becomes the middle of the
// points' x extent, with y = cy.
CPointArray BuildBoundaryPolygon512(int a, int b, int cx, int cy, Point2d& centre);

// Fits an order-3 contour around centre to 100 points of the polygon's side arcs (coordinates truncated)
// and returns it evaluated at 512 angles. Raises CUtilsError when the fit fails.
CPointArray RefitFromSideSectors(const CPointArray& polygon, const Point2d& centre, CFourierContour& contour);

}  // namespace Corvane
