// The circle finder near a seed: finds a dark round region (the pupil) around a seed point inside it,
// on a copy of a 640 x 480 eye image subsampled by 4, by histogram region growing (mode 0) or by radial
// grey-level steps (mode 1).
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/gray_image.h"
#include "segmentation/boundary_records.h"
#include "segmentation/boundary_values.h"
#include "segmentation/fourier_contour.h"
#include "segmentation/polar_refinement.h"

namespace Corvane {

// Integer rectangle {x0, y0, x1, y1}: left, top, right, bottom.
struct CIntRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// Owner of a grey image record made by CreateGrayImage.
struct CGrayImageRelease {
    void operator()(GRAY_IMAGE* image) const { FreeGrayImage(&image); }
};
using CGrayImageOwner = std::unique_ptr<GRAY_IMAGE, CGrayImageRelease>;

struct CRadiusSearchLimits;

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

    // ---- Boundaries of located pupils and irises (640 x 480 images, full-resolution pixels) ----

    // The pupil boundary around the seed circle: samples a 512 x 256 polar image around its centre and
    // runs SearchPolarEdgePoints with {20, 0} and this finder's radius ratio. Raises CSegmentationError for
    // a null or not 640 x 480 image or a centre outside the open image rectangle; the refinement's int 1
    // and its errors pass through.
    void CollectBoundaryPoints(CFourierContour& contour, CPointArray& points, const GRAY_IMAGE* image,
                               const CIntCircle& seed) const;

    // Empties points; when the seed's radius exceeds params.halfWidth x ratio, refines the circle on the
    // polar image (RefineBoundaryOnStrip, into contour) and, when the contour's mean radius is above 0,
    // sets points to the contour at 512 angles around the refined centre, each x less 1.0.
    // Raises CSegmentationError unless polar has pixels and is 512 columns wide; the refinement's int 1
    // and its errors pass through.
    void SearchPolarEdgePoints(const CBoundaryRefineParams& params, CPointArray& points, CFourierContour& contour,
                               const CIntCircle& seed, const GRAY_IMAGE& polar, double ratio) const;

    // Builds the iris for every ranked candidate (ComputeBoundaryContours) and appends, in rank order, a
    // pair for each candidate whose pupil and iris both hold exactly 512 points. Returns false for an
    // empty candidate list, else whether any candidate's iris was found. Raises as
    // ComputeBoundaryContours does.
    bool BuildBoundaryPairs(const GRAY_IMAGE* image, const std::vector<CEvaluatedCandidate>& candidates,
                            std::vector<CPupilIrisPair>& pairs) const;

    // For the candidates of the parallel lists pupilCircles and pupilPoints: rounds each pupil circle,
    // samples a 512 x 256 polar image around it and traces the iris (TraceBoundaryContours). Candidates
    // whose iris fails are removed from all four lists; pupilCircles then hold the rounded circles.
    // Returns whether any candidate passed. Raises CSegmentationError for a null or not 640 x 480 image or
    // lists of different sizes, CImageFilterError for a pupil centre off the image.
    bool ComputeBoundaryContours(const GRAY_IMAGE* image, std::vector<CCircleRecord>& pupilCircles,
                                 std::vector<CPointArray>& pupilPoints, std::vector<CCircleRecord>& irisCircles,
                                 std::vector<CPointArray>& irisPoints) const;

    // For every flagged candidate: the iris radius profile (BuildRadiusProfile512), the side refit
    // (RefitSideSectors), the frame test on the result's extent, and the iris radius from the extent of
    // the result's row through the centre. flags[i] becomes whether candidate i passed; irisCircles and
    // irisPoints are resized to the candidate count. Returns whether any passed. Raises CSegmentationError
    // for a grey copy that is not 640 x 480 or lists of different sizes.
    bool TraceBoundaryContours(const GRAY_IMAGE& grey, std::vector<CGrayImageOwner>& polars, std::vector<bool>& flags,
                               const std::vector<CIntCircle>& pupilCircles, std::vector<CIntCircle>& irisCircles,
                               const std::vector<CPointArray>& pupilPoints, std::vector<CPointArray>& irisPoints) const;

    // The iris around the pupil from the limbus search on polar (right and left radii, recentred and
    // searched again when they differ by more than 5): 512 points of a radius profile that joins the right
    // and left radii, and the iris circle's centre (its radius is left to the caller). False when neither
    // side's radius lies in 13..200. Raises CSegmentationError for a polar image that is not 512 columns
    // wide; CImageFilterError when the recentred centre is off the image.
    bool BuildRadiusProfile512(const GRAY_IMAGE& grey, GRAY_IMAGE& polar, const CIntCircle& pupil,
                               CPointArray& irisPoints, CIntCircle& irisCircle) const;

    // Refits the iris from 100 points of its side arcs (the sideRefitOrder contour around the iris
    // circle's centre) and replaces the points by the contour at 512 angles. A failing fit (CUtilsError)
    // empties the points and gives false. Raises CSegmentationError unless there are 512 points.
    bool RefitSideSectors(CPointArray& irisPoints, const CIntCircle& irisCircle) const;

    // The limbus search core on polar: (right radius, left radius), or (0, 0) when it finds none.
    // Raises CSegmentationError unless polar has pixels and is 512 columns wide.
    void FindRadiiInPolar(std::pair<int, int>& radii, const GRAY_IMAGE& polar, const CRadiusSearchLimits& limits,
                          const CIntCircle& pupil) const;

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
