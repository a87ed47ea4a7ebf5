// The circle finder near a seed: finds a dark round region (the pupil) around a seed point inside it,
// on a copy of a 640 x 480 eye image subsampled by 4, by histogram region growing (mode 0) or by radial
// grey-level steps (mode 1).
#pragma once

#include <array>
#include <vector>

#include "imaging/gray_image.h"
#include "segmentation/boundary_values.h"

namespace Corvane {

// Integer rectangle {x0, y0, x1, y1}: left, top, right, bottom.
struct CIntRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// Number of angles at which the seed finder's first-order contour is sampled.
constexpr int kSeedContourSamples = 128;
using SeedContourArray = std::array<double, kSeedContourSamples>;

class CCircleFinder {
public:
    virtual ~CCircleFinder() = default;

    // Finds the pupil around seed (full-resolution pixels, inside the pupil) of the 640 x 480 image with
    // mode 0 (FindByHistogram) or mode 1 (FindByPolarGradient), on a copy subsampled by the downsample
    // factor. circle gets the found circle in full-resolution pixels, or x = y = r = 0 when the method
    // fails, the mode is unknown, or the circle fails IsCircleInsideRect against the image.
    // Raises CSegmentationError for a null image, a size other than 640 x 480, or a seed outside the open
    // image rectangle (0 < x < 640, 0 < y < 480); CImageError when the copy cannot be allocated.
    void FindNearSeed(CIntCircle& circle, const GRAY_IMAGE* image, const Point2i& seed, int mode) const;

    // Mode 0 on the subsampled image (seed in its pixels): thresholds the 60 x 60 window around the seed
    // at a valley of its histogram between dark peaks, grows the dark region that holds the seed and fits
    // a first-order contour to its side and bottom edges. On success writes the circle in full-resolution
    // pixels and returns true; false when no threshold gives a plausible region, when the seed lies
    // outside the window, or when a fit degenerates. Raises CSegmentationError for an image without
    // pixels.
    bool FindByHistogram(const GRAY_IMAGE& small, const Point2i& seed, CIntCircle& circle) const;

    // Mode 1 on the subsampled image: casts 128 rays of 64 pixels from the seed, finds the dark-to-bright
    // step on each ray and fits a first-order contour to the steps of the rays that agree in grey.
    // On success writes the circle in full-resolution pixels and returns true; false when no step is
    // found, when 5 rays or fewer remain, or when the fit degenerates. Raises CSegmentationError for an
    // image without pixels.
    bool FindByPolarGradient(const GRAY_IMAGE& small, const Point2i& seed, CIntCircle& circle) const;

    int downsampleFactor = 4;
    // Harmonics of the iris side refit of the located boundaries.
    int sideRefitOrder = 3;
    // The pupil boundary refinement runs only for seed circles whose radius exceeds 20 x this ratio.
    double radiusRatio = 1.0;
};

// Rounds x, y and radius half away from zero. Raises CSegmentationError for a value that is not finite
// or beyond the coordinate range.
CIntCircle RoundCircle(const CCircleRecord& circle);

// False when the radius exceeds half the rectangle's height (integer division); otherwise whether the
// centre lies strictly inside the rectangle.
bool IsCircleInsideRect(const CIntCircle& circle, const CIntRect& rect);

// Least-squares fit of r(phi) = a0 + a1 cos phi + b1 sin phi to the points around (cx, cy), then the
// contour at the 128 angles 2 pi k / 128: radius[k], and x[k], y[k] truncated towards zero (kept as
// doubles). Raises CUtilsError when the points do not determine the fit (fewer than three distinct
// angles, an empty list) or a result is not finite.
void FitFourierContour(const std::vector<Point2i>& points, double cx, double cy, SeedContourArray& x,
                       SeedContourArray& y, SeedContourArray& radius);

}  // namespace Corvane
