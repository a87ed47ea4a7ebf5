// Small value types in which the segmentation describes the boundaries it finds: circles, parabolas,
// point lists and candidate shapes. Coordinates are image pixels, x to the right and y downwards.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "segmentation/pending_imaging.h"

namespace Corvane {

// Base of the small value records; only its destructor is virtual.
class CValueBase {
public:
    virtual ~CValueBase() = default;
};

// Circle value: centre (x, y) and radius r.
class CCircleRecord : public CValueBase {
public:
    CCircleRecord() = default;
    CCircleRecord(double cx, double cy, double radius) : x(cx), y(cy), r(radius) {}
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;
};

// Integer circle: centre and radius as int32.
class CIntCircle : public CValueBase {
public:
    CIntCircle() = default;
    CIntCircle(int cx, int cy, int radius) : x(cx), y(cy), r(radius) {}
    int x = 0;
    int y = 0;
    int r = 0;
};

// The parabola y = a x^2 + b x + c in image pixels (an eyelid). All three 0.0 means no curve.
class CCurveCoefficients : public CValueBase {
public:
    CCurveCoefficients() = default;
    CCurveCoefficients(double ca, double cb, double cc) : a(ca), b(cb), c(cc) {}
    bool IsEmpty() const { return a == 0.0 && b == 0.0 && c == 0.0; }
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

// A point with real coordinates.
struct CRealPoint {
    double x = 0.0;
    double y = 0.0;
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

    std::vector<CRealPoint> points;
};

// A candidate boundary: the circle fitted to it and the points it was fitted to.
struct CBoundaryShape {
    CBoundaryShape() = default;
    CBoundaryShape(const CCircleRecord& c, CPointArray pts) : circle(c), points(std::move(pts)) {}
    CCircleRecord circle;
    CPointArray points;
};

}  // namespace Corvane
