/*
 * Fits circles and parabolas to boundary points and measures how far points lie from a circle. The
 * circle fit centres and scales the points, then solves a 2 x 2 least-squares system for the
 * linear terms of the circle equation. It maps the resulting conic back to image coordinates and
 * reads centre and radius through ConicToEllipse, which rotates out the cross term and completes
 * the squares. Outputs are written only at the end, so a raise leaves them as they were.
 */
#include "imaging/fits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "imaging/exceptions.h"
#include "imaging/linear_algebra.h"
#include "imaging/math_constants.h"
#include "imaging/median_of.h"

namespace Corvane {

namespace {

// +1 for a positive argument, -1 otherwise (zero included).
double SignOf(double v) { return v > 0.0 ? 1.0 : -1.0; }

// Builds a 3 x 3 matrix from a row-major literal.
DenseMatrix Matrix3(const double (&rows)[3][3])
{
    DenseMatrix m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = rows[i][j];
    return m;
}

// Normalised algebraic circle fit, shared by the integer and the real point lists.
template <typename Point>
void FitCircle(CCircleRecord& circle, const std::vector<Point>& points)
{
    if (points.empty()) ThrowUtilsError();
    const double n = static_cast<double>(points.size());

    double sumX = 0.0, sumY = 0.0;
    for (const Point& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    const double mx = sumX / n;
    const double my = sumY / n;

    double scatter = 0.0;
    for (const Point& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        scatter += dx * dx + dy * dy;
    }
    // All points coincide: the scale below would divide by zero.
    if (scatter == 0.0) ThrowUtilsError();
    if (!std::isfinite(scatter)) throw Utils::CUtilsError("circle fit of non-finite points");

    // Scale so that the mean of u^2 + v^2 is 2: the 2 x 2 system is then well conditioned at any size.
    const double s = std::sqrt(2.0 * n / scatter);
    // Example: four points at distance 1 from their mean give scatter 4 and s = sqrt(2), so each
    // u^2 + v^2 is 2.
    double suu = 0.0, suv = 0.0, svv = 0.0, suz = 0.0, svz = 0.0;
    for (const Point& p : points) {
        const double u = s * (p.x - mx), v = s * (p.y - my);
        const double z = u * u + v * v;
        suu += u * u;
        suv += u * v;
        svv += v * v;
        suz += u * z;
        svz += v * z;
    }

    // Least squares of z + D u + E v + F = 0: since u and v sum to 0, F drops out of the equations
    // for D and E, leaving [suu suv; suv svv] (D, E) = -(suz, svz); F is minus the mean of z,
    // fixed at -2 by the scaling.
    DenseMatrix normal(2, 2);
    normal(0, 0) = suu;
    normal(0, 1) = suv;
    normal(1, 0) = suv;
    normal(1, 1) = svv;
    DenseMatrix inverse;
    InvertMatrix(inverse, normal);  // collinear points raise here
    const double D = -(inverse(0, 0) * suz + inverse(0, 1) * svz);
    const double E = -(inverse(1, 0) * suz + inverse(1, 1) * svz);

    // u^2 + v^2 + D u + E v - 2 = 0 back in image coordinates: C' = T^T C T, T the normalising transform.
    const DenseMatrix conic = Matrix3({{1.0, 0.0, D / 2.0}, {0.0, 1.0, E / 2.0}, {D / 2.0, E / 2.0, -2.0}});
    const DenseMatrix transform = Matrix3({{s, 0.0, -s * mx}, {0.0, s, -s * my}, {0.0, 0.0, 1.0}});
    const DenseMatrix ct = boost::numeric::ublas::prod(conic, transform);
    const DenseMatrix image = boost::numeric::ublas::prod(boost::numeric::ublas::trans(transform), ct);

    CEllipseRecord ellipse;
    // Off-diagonal matrix entries are half the b, d and e coefficients, hence the doubling.
    ConicToEllipse(ellipse, image(0, 0), 2.0 * image(0, 1), image(1, 1), 2.0 * image(0, 2), 2.0 * image(1, 2),
                   image(2, 2));
    circle.x = ellipse.x;
    circle.y = ellipse.y;
    // For a circle a equals c and b is 0, so both semi-axes come out equal and major is the
    // radius.
    circle.r = ellipse.major;
}

double CircleDistance(const Point2d& p, const CCircleRecord& circle)
{
    const double dx = p.x - circle.x, dy = p.y - circle.y;
    return std::sqrt(dx * dx + dy * dy) - circle.r;
}

}  // namespace

int ConicToEllipse(CEllipseRecord& ellipse, double a, double b, double c, double d, double e, double f)
{
    // Rotating by theta = atan2(b, a - c) / 2 removes the x y term; ap and cp are the rotated x^2
    // and y^2 coefficients, and u, v the centre in the rotated frame found by completing the
    // squares.
    double theta = std::atan2(b, a - c) / 2.0;
    const double co = std::cos(theta), si = std::sin(theta);

    const double ap = a * co * co + c * si * si + b * si * co;
    const double cp = a * si * si + c * co * co - b * si * co;
    const double u = -(co * d + si * e) / (2.0 * ap);
    const double v = -(co * e - si * d) / (2.0 * cp);

    // fp is the constant left after moving to the centre, so each squared semi-axis is -fp over
    // its coefficient. Example: x^2 + y^2 - 4 = 0 gives theta 0, ap = cp = 1, centre (0, 0), fp =
    // -4, semi-axes 2 and 2, and returns +1.
    const double fp = f - u * u * ap - v * v * cp;
    const double s1 = SignOf(-fp / ap) * std::sqrt(std::fabs(fp / ap));
    const double secondSign = SignOf(-fp / cp);
    const double s2 = secondSign * std::sqrt(std::fabs(fp / cp));

    // Rotates the centre back into image coordinates.
    const double cx = u * co - v * si;
    const double cy = u * si + v * co;

    if (theta > kPi / 2.0) theta -= kPi;
    if (theta < -kPi / 2.0) theta += kPi;

    CEllipseRecord result;
    result.x = cx;
    result.y = cy;
    if (s1 >= s2) {
        result.major = s1;
        result.minor = s2;
        result.angle = theta;
    } else {
        result.major = s2;
        result.minor = s1;
        result.angle = theta < 0.0 ? theta + kPi / 2.0 : theta - kPi / 2.0;
    }
    // A zero ap or cp, as for a conic without centre, shows up here as inf or NaN.
    if (!std::isfinite(result.x) || !std::isfinite(result.y) || !std::isfinite(result.major) ||
        !std::isfinite(result.minor) || !std::isfinite(result.angle))
        throw Utils::CUtilsError("conic has no finite centre");
    ellipse = result;
    return static_cast<int>(secondSign);
}

void FitEllipseToPoints(CCircleRecord& circle, const std::vector<Point2i>& points) { FitCircle(circle, points); }

void FitEllipseToPoints(CCircleRecord& circle, const std::vector<Point2d>& points) { FitCircle(circle, points); }

void FitQuadraticLeastSquares(CCurveCoefficients& curve, const std::vector<Point2d>& points)
{
    // Normal equations for the basis (1, x, x^2): normal sums basis[i] * basis[j] and rhs sums
    // basis[i] * y.
    DenseMatrix normal = boost::numeric::ublas::zero_matrix<double>(3, 3);
    DenseVector rhs = boost::numeric::ublas::zero_vector<double>(3);
    for (const Point2d& p : points) {
        const double basis[3] = {1.0, p.x, p.x * p.x};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) normal(i, j) += basis[i] * basis[j];
            rhs(i) += basis[i] * p.y;
        }
    }
    GaussJordanSolve(normal, rhs);  // solution order c, b, a
    curve.a = rhs(2);
    curve.b = rhs(1);
    curve.c = rhs(0);
}

double CircleRmsResidual(const std::vector<Point2d>& points, const CCircleRecord& circle)
{
    double sum = 0.0;
    for (const Point2d& p : points) {
        const double e = CircleDistance(p, circle);
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));  // 0/0: NaN for no points
}

void CircleResidualStats(const std::vector<Point2d>& points, double& minimum, double& maximum, double& mean,
                         double& median, const CCircleRecord& circle)
{
    if (points.empty()) throw Utils::CUtilsError("residuals of no points");
    std::vector<double> errors;
    errors.reserve(points.size());
    double sum = 0.0;
    for (const Point2d& p : points) {
        errors.push_back(std::fabs(CircleDistance(p, circle)));
        if (std::isnan(errors.back())) throw Utils::CUtilsError("residual is not a number");  // unsortable
        sum += errors.back();
    }
    // Sorting only after the NaN check keeps the comparisons ordered; minimum and maximum are then
    // the two ends.
    std::sort(errors.begin(), errors.end());
    const std::size_t n = errors.size();
    minimum = errors.front();
    maximum = errors.back();
    mean = sum / static_cast<double>(n);
    median = MedianOfSorted(errors);
}

void PolarToCartesian(Point2d& point, double angle, double radius, const Point2i& centre)
{
    point.x = centre.x + radius * std::cos(angle);
    point.y = centre.y + radius * std::sin(angle);
}

}  // namespace Corvane
