// Straight lines, eyelid parabolas and their crossings with segments.
#pragma once

#include <vector>

#include "segmentation/boundary_values.h"

namespace Corvane {

// The line A x + B y = C.
class CLine2D {
public:
    CLine2D() = default;
    CLine2D(double a, double b, double c) : A(a), B(b), C(c) {}

    // The line through two points. Raises CUtilsError when the points are identical.
    static CLine2D FromPoints(const Point2d& p1, const Point2d& p2);
    // -A / B. Raises CUtilsError when A and B are both 0 and when B is 0 (vertical line).
    double Slope() const;
    // C / B. Raises CUtilsError like Slope.
    double Intercept() const;

    double A = 0.0;
    double B = 0.0;
    double C = 0.0;
};

// The 0, 1 or 2 points where the parabola y = a x^2 + b x + c meets the line: for two, the one with
// the larger x of the formula (sqrt(D) - p) / 2a first. A parabola with |a| below 1e-12 is treated as the
// straight line y = b x + c (one point, or none when parallel). Raises CUtilsError for a line with
// A = B = 0.
std::vector<Point2d> IntersectParabolaLine(const CCurveCoefficients& curve, const CLine2D& line);

// An eyelid parabola with its side test: whether both points lie on the side the eyelid covers.
class CEyelidCurve {
public:
    explicit CEyelidCurve(const CCurveCoefficients& c) : coefficients(c) {}
    virtual ~CEyelidCurve() = default;
    // Whether both points lie on the side this eyelid covers.
    virtual bool SideTest(const Point2d& p, const Point2d& q) const = 0;

    CCurveCoefficients coefficients;
};

// Upper eyelid: covers the smaller-y side of its curve.
class CUpperEyelidCurve : public CEyelidCurve {
public:
    using CEyelidCurve::CEyelidCurve;
    // True when both points have y strictly smaller than the curve's value at their x.
    bool BothPointsBelowParabola(const Point2d& p, const Point2d& q) const;
    bool SideTest(const Point2d& p, const Point2d& q) const override { return BothPointsBelowParabola(p, q); }
};

// Lower eyelid: covers the larger-y side of its curve.
class CLowerEyelidCurve : public CEyelidCurve {
public:
    using CEyelidCurve::CEyelidCurve;
    // True when both points have y strictly greater than the curve's value at their x.
    bool BothPointsAboveParabola(const Point2d& p, const Point2d& q) const;
    bool SideTest(const Point2d& p, const Point2d& q) const override { return BothPointsAboveParabola(p, q); }
};

// Whether the curve crosses the segment p-q (end points included); the first crossing in the order of
// IntersectParabolaLine is written to out. Raises CUtilsError when p and q are identical.
bool IntersectParabolaSegment(const CEyelidCurve& curve, Point2d& out, const Point2d& p, const Point2d& q);

}  // namespace Corvane
