// Small value types in which the segmentation describes the boundaries it finds: circles, parabolas,
// point lists and candidate shapes. Coordinates are image pixels, x to the right and y downwards.
// The circle value (CCircleRecord), the parabola (CCurveCoefficients) and the points come from the image
// library, whose fits fill them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/circle.h"
#include "imaging/curve.h"
#include "imaging/point.h"

namespace Corvane {

// Integer circle: centre and radius as int32.
struct CIntCircle {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t r = 0;
};

// Integer point list: traced boundaries of the pupil and limbus searches.
using CIntPointList = std::vector<Point2i>;

// A point list of real points. Copying copies the points.
class CPointArray {
public:
    CPointArray() = default;
    CPointArray(const CPointArray&) = default;
    CPointArray& operator=(const CPointArray&) = default;
    CPointArray(CPointArray&&) noexcept = default;
    CPointArray& operator=(CPointArray&&) noexcept = default;
    virtual ~CPointArray() = default;

    // The n pairs (xs[i], ys[i]) in order. Raises CUtilsError when either array is null or n < 0.
    CPointArray(const int* xs, const int* ys, int n);

    // The integer points, in order.
    explicit CPointArray(const CIntPointList& list);

    std::size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }

    std::vector<Point2d> points;
};

// A candidate boundary: the circle fitted to it and the points it was fitted to.
struct CBoundaryShape {
    CBoundaryShape() = default;
    CBoundaryShape(const CCircleRecord& c, CPointArray pts) : circle(c), points(std::move(pts)) {}
    CCircleRecord circle;
    CPointArray points;
};

}  // namespace Corvane
