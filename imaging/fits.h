// Circle, parabola and conic fits of boundary points, and residuals of points against a circle.
// Numeric failures raise Utils::CUtilsError; no fit ever stores inf or NaN.
#pragma once

#include <vector>

#include "imaging/circle.h"
#include "imaging/curve.h"
#include "imaging/point.h"

namespace Corvane {

// An ellipse: centre, semi-axes (major >= minor, either may be negative for a non-real conic) and the
// angle of the major axis in radians, in [-pi/2, pi/2].
struct CEllipseRecord {
    double x = 0.0;
    double y = 0.0;
    double major = 0.0;
    double minor = 0.0;
    double angle = 0.0;
};

// Converts the conic a x^2 + b x y + c y^2 + d x + e y + f = 0 to centre, semi-axes and angle. A semi-axis
// whose square comes out negative is reported with a negative sign. Returns the sign used for the second
// semi-axis: +1 when it is real, -1 otherwise. Raises CUtilsError, leaving ellipse untouched, when the
// conic has no centre (a parabola or a degenerate conic) so that a value would not be finite.
int ConicToEllipse(CEllipseRecord& ellipse, double a, double b, double c, double d, double e, double f);

// Fits a circle to the points by the normalised algebraic fit and writes its centre and radius.
// Raises CUtilsError, leaving circle untouched, for an empty list, coincident points, collinear points
// or a result that is not finite.
void FitEllipseToPoints(CCircleRecord& circle, const std::vector<Point2i>& points);
void FitEllipseToPoints(CCircleRecord& circle, const std::vector<Point2d>& points);

// Least-squares parabola y = a x^2 + b x + c through the points; writes (a, b, c).
// Raises CUtilsError, leaving curve untouched, when the points do not fix a parabola (fewer than three
// distinct x values, or so few far out that doubles cannot tell them apart).
void FitQuadraticLeastSquares(CCurveCoefficients& curve, const std::vector<Point2d>& points);

// Root mean square of (distance to the circle's centre - radius) over the points; NaN for an empty list.
double CircleRmsResidual(const std::vector<Point2d>& points, const CCircleRecord& circle);

// Minimum, maximum, mean and median of |distance to the centre - radius| over the points (the median of an
// even count is the mean of the two middle values). Raises CUtilsError for an empty list.
void CircleResidualStats(const std::vector<Point2d>& points, double& minimum, double& maximum, double& mean,
                         double& median, const CCircleRecord& circle);

// point = centre + radius * (cos angle, sin angle); angle in radians, growing from +x towards +y.
void PolarToCartesian(Point2d& point, double angle, double radius, const Point2i& centre);

}  // namespace Corvane
