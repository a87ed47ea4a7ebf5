#include "segmentation/eyelid_curves.h"

#include <cmath>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Below this |a| the parabola is flat: the quadratic formula would divide by (nearly) zero.
constexpr double kFlatCurvature = 1e-12;

// |B| / |A| below this makes a line vertical.
constexpr double kNearVertical = 1e-9;

double CurveAt(const CCurveCoefficients& c, double x) { return c.a * x * x + c.b * x + c.c; }

}  // namespace

CLine2D CLine2D::FromPoints(const Point2d& p1, const Point2d& p2)
{
    if (p1.x == p2.x && p1.y == p2.y) ThrowUtilsError();
    return CLine2D(p1.y - p2.y, p2.x - p1.x, p1.y * p2.x - p2.y * p1.x);
}

double CLine2D::Slope() const
{
    if (A == 0.0 && B == 0.0) ThrowUtilsError();
    if (B == 0.0) ThrowUtilsError();
    return -A / B;
}

double CLine2D::Intercept() const
{
    if (A == 0.0 && B == 0.0) ThrowUtilsError();
    if (B == 0.0) ThrowUtilsError();
    return C / B;
}

std::vector<Point2d> IntersectParabolaLine(const CCurveCoefficients& curve, const CLine2D& line)
{
    std::vector<Point2d> out;
    if (line.A == 0.0 && line.B == 0.0) ThrowUtilsError();
    // A line that is vertical up to rounding (contour points of the straight-up and straight-down strip
    // columns differ in x by ~1e-13) is solved as vertical: its slope of ~1e14 would lose the crossing.
    if (std::fabs(line.B) <= kNearVertical * std::fabs(line.A)) {
        const double x = line.C / line.A;
        out.push_back({x, CurveAt(curve, x)});
        return out;
    }
    const double m = line.Slope();
    const double k = line.Intercept();
    const double p = curve.b - m;
    if (std::fabs(curve.a) < kFlatCurvature) {
        // Straight "parabola": (b - m) x = k - c.
        if (std::fabs(p) < kFlatCurvature) return out;
        const double x = (k - curve.c) / p;
        out.push_back({x, m * x + k});
        return out;
    }
    const double d = p * p - 4.0 * curve.a * (curve.c - k);
    if (std::fabs(d) < 1e-12) {
        const double x = -p / (2.0 * curve.a);
        out.push_back({x, m * x + k});
    } else if (d > 0.0) {
        const double root = std::sqrt(d);
        const double x1 = (root - p) / (2.0 * curve.a);
        const double x2 = (-p - root) / (2.0 * curve.a);
        out.push_back({x1, m * x1 + k});
        out.push_back({x2, m * x2 + k});
    }
    return out;
}

bool CUpperEyelidCurve::BothPointsBelowParabola(const Point2d& p, const Point2d& q) const
{
    return p.y < CurveAt(coefficients, p.x) && q.y < CurveAt(coefficients, q.x);
}

bool CLowerEyelidCurve::BothPointsAboveParabola(const Point2d& p, const Point2d& q) const
{
    return p.y > CurveAt(coefficients, p.x) && q.y > CurveAt(coefficients, q.x);
}

bool IntersectParabolaSegment(const CEyelidCurve& curve, Point2d& out, const Point2d& p, const Point2d& q)
{
    const CLine2D line = CLine2D::FromPoints(p, q);
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double lengthSquared = dx * dx + dy * dy;
    for (const Point2d& s : IntersectParabolaLine(curve.coefficients, line)) {
        const double t = (s.x - p.x) * dx + (s.y - p.y) * dy;
        if (t >= 0.0 && t <= lengthSquared) {
            out = s;
            return true;
        }
    }
    return false;
}

}  // namespace Corvane
