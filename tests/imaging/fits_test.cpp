/*
 * Tests the curve-fitting routines against inputs whose answers are known exactly. The routines
 * covered are the conversion of general conic coefficients into an ellipse record, the circle fit
 * of real and integer points into a CCircleRecord, the least-squares parabola y = a x^2 + b x + c,
 * residual statistics of points against a circle, and polar to Cartesian conversion. Two local
 * helpers produce exact circle points and exact ellipse coefficients, so each expected value
 * follows from the inputs. Noisy cases draw from fixed-seed generators, so their tolerances hold
 * on every run. Refusal cases expect Utils::CUtilsError and check that the output record keeps the
 * values it had before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/math_constants.h"

using namespace Corvane;

namespace {

// Exact points of a circle over the angles [from, to).
std::vector<Point2d> CirclePoints(double cx, double cy, double r, int count, double from = 0.0,
                                  double to = 2.0 * kPi)
{
    std::vector<Point2d> points;
    for (int i = 0; i < count; ++i) {
        // The step is (to - from) / count, so the end angle is excluded; with count 3 over the
        // full circle the angles are 0, 2π/3 and 4π/3.
        const double t = from + (to - from) * i / count;
        points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return points;
}

// Coefficients of the ellipse with the given centre, semi-axes and angle of the first axis.
struct Conic {
    // The terms of a x^2 + b xy + c y^2 + d x + e y + f = 0, in the order ConicToEllipse takes
    // them.
    double a, b, c, d, e, f;
};
Conic EllipseConic(double h, double k, double major, double minor, double angle)
{
    // Rotates the axis-aligned form x'^2 / major^2 + y'^2 / minor^2 = 1 by the angle and moves it
    // to (h, k), with p and q holding the inverse squared semi-axes.
    const double co = std::cos(angle), si = std::sin(angle);
    const double p = 1.0 / (major * major), q = 1.0 / (minor * minor);
    Conic m;
    m.a = co * co * p + si * si * q;
    m.b = 2.0 * co * si * (p - q);
    m.c = si * si * p + co * co * q;
    // The linear terms and f come from expanding the quadratic form about (h, k), with f shifted
    // by -1 so the curve is the set where the form equals 1. For centre 0, angle 0 and semi-axes 2
    // and 1 this gives a = 0.25, c = 1 and f = -1, which are the inputs of the first test.
    m.d = -2.0 * m.a * h - m.b * k;
    m.e = -m.b * h - 2.0 * m.c * k;
    m.f = m.a * h * h + m.b * h * k + m.c * k * k - 1.0;
    return m;
}

}  // namespace

TEST(ConicToEllipse, AxisAlignedEllipseTurnsToMajorAxis)
{
    CEllipseRecord e;
    // A return of 1 marks a real ellipse; 0.25 x^2 + y^2 = 1 has its longer semi-axis, 2, along x,
    // so the angle comes out 0.
    EXPECT_EQ(ConicToEllipse(e, 0.25, 0, 1, 0, 0, -1), 1);
    EXPECT_NEAR(e.x, 0.0, 1e-15);
    EXPECT_NEAR(e.y, 0.0, 1e-15);
    EXPECT_NEAR(e.major, 2.0, 1e-15);
    EXPECT_NEAR(e.minor, 1.0, 1e-15);
    EXPECT_NEAR(e.angle, 0.0, 1e-15);
}

// Recomputes each ellipse from its conic; the last case, with semi-axes 10 and 9.5, is nearly a
// circle, yet its angle must still come back to 1e-9.
TEST(ConicToEllipse, RecoversCentreAxesAndAngle)
{
    const struct {
        double x, y, major, minor, angle;
    } cases[] = {
        {5, -3, 4, 2, 0.3}, {320.5, 240.25, 60, 45, -1.2}, {0, 0, 3, 1, 1.4}, {100, 50, 10, 9.5, -0.05},
    };
    for (const auto& c : cases) {
        const Conic m = EllipseConic(c.x, c.y, c.major, c.minor, c.angle);
        CEllipseRecord e;
        EXPECT_EQ(ConicToEllipse(e, m.a, m.b, m.c, m.d, m.e, m.f), 1);
        EXPECT_NEAR(e.x, c.x, 1e-9);
        EXPECT_NEAR(e.y, c.y, 1e-9);
        EXPECT_NEAR(e.major, c.major, 1e-9);
        EXPECT_NEAR(e.minor, c.minor, 1e-9);
        EXPECT_NEAR(e.angle, c.angle, 1e-9);
        // The angle is reported in [-π/2, π/2], so every case angle is chosen inside that range.
        EXPECT_LE(std::fabs(e.angle), kPi / 2.0);
    }
}

TEST(ConicToEllipse, ImaginaryAndCentrelessConics)
{
    CEllipseRecord e;
    // An imaginary ellipse returns -1 rather than throwing, and its minor axis comes out negative.
    EXPECT_EQ(ConicToEllipse(e, 1, 0, 1, 0, 0, 1), -1);  // x^2 + y^2 + 1 = 0 has no real point
    EXPECT_LT(e.minor, 0.0);

    // A parabola has no centre, so the call must throw and leave the record's x at its preset
    // value.
    CEllipseRecord kept;
    kept.x = 42.0;
    EXPECT_THROW(ConicToEllipse(kept, 1, 0, 0, 0, -1, 0), Utils::CUtilsError);  // parabola y = x^2
    EXPECT_EQ(kept.x, 42.0);
}

TEST(FitEllipseToPoints, RecoversExactCircles)
{
    CCircleRecord c;
    // The four corners of a square of side 2 lie on the circle around (1, 1) with radius √2.
    FitEllipseToPoints(c, std::vector<Point2i>{{0, 0}, {2, 0}, {0, 2}, {2, 2}});
    EXPECT_NEAR(c.x, 1.0, 1e-12);
    EXPECT_NEAR(c.y, 1.0, 1e-12);
    EXPECT_NEAR(c.r, std::sqrt(2.0), 1e-12);

    // Integer points exactly on the circle of radius 25 around (100, 200).
    std::vector<Point2i> lattice;
    // The legs of triples with hypotenuse 25, mirrored into all four quadrants. The (25, 0) leg
    // gives (75, 200) and (125, 200) twice each, so the fit must also tolerate repeated points.
    for (const Point2i& p : {Point2i{7, 24}, Point2i{15, 20}, Point2i{20, 15}, Point2i{24, 7}, Point2i{25, 0}})
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) lattice.push_back({100 + sx * p.x, 200 + sy * p.y});
    FitEllipseToPoints(c, lattice);
    EXPECT_NEAR(c.x, 100.0, 1e-9);
    EXPECT_NEAR(c.y, 200.0, 1e-9);
    EXPECT_NEAR(c.r, 25.0, 1e-9);

    // Besides the full circle there is a 60 degree arc, exactly three points, which fix a circle
    // on their own, and a radius of 3.5 lying 10000 units from the origin, where cancellation is
    // largest.
    const struct {
        const char* name;
        double x, y, r;
        std::vector<Point2d> points;
    } cases[] = {
        {"full circle", 320.3, 240.7, 55.2, CirclePoints(320.3, 240.7, 55.2, 64)},
        {"60 degree arc", 320.3, 240.7, 55.2, CirclePoints(320.3, 240.7, 55.2, 20, 1.0, 1.0 + kPi / 3.0)},
        {"three points", 320.3, 240.7, 55.2, CirclePoints(320.3, 240.7, 55.2, 3)},
        {"small, far out", 10000.5, -7000.25, 3.5, CirclePoints(10000.5, -7000.25, 3.5, 16)},
    };
    for (const auto& t : cases) {
        FitEllipseToPoints(c, t.points);
        EXPECT_NEAR(c.x, t.x, 1e-8) << t.name;
        EXPECT_NEAR(c.y, t.y, 1e-8) << t.name;
        EXPECT_NEAR(c.r, t.r, 1e-8) << t.name;
    }
}

TEST(FitEllipseToPoints, RecoversNoisyCircles)
{
    // A fixed seed keeps the noise, and so the fitted values, the same on every run.
    std::mt19937 rng(20240611);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<Point2d> points = CirclePoints(200.5, 150.25, 80.0, 360);
    std::vector<Point2i> pixels;
    for (Point2d& p : points) {
        p.x += noise(rng);
        p.y += noise(rng);
        // Rounding to whole pixels adds quantisation error on top of the noise, which is why the
        // integer fit gets the looser tolerance of 0.2.
        pixels.push_back({static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))});
    }
    CCircleRecord c;
    FitEllipseToPoints(c, points);
    EXPECT_NEAR(c.x, 200.5, 0.15);
    EXPECT_NEAR(c.y, 150.25, 0.15);
    EXPECT_NEAR(c.r, 80.0, 0.15);
    FitEllipseToPoints(c, pixels);
    EXPECT_NEAR(c.x, 200.5, 0.2);
    EXPECT_NEAR(c.y, 150.25, 0.2);
    EXPECT_NEAR(c.r, 80.0, 0.2);
}

// Empty, single, coincident, collinear and NaN point sets fix no circle and must each be refused.
TEST(FitEllipseToPoints, RefusesPointSetsWithoutACircle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<Point2d> points;
    } cases[] = {
        {"empty", {}},
        {"one point", {{3, 4}}},
        {"coincident", {{3, 4}, {3, 4}, {3, 4}}},
        {"coincident, inexact", {{0.1, 0.7}, {0.1, 0.7}, {0.1, 0.7}}},
        {"two points", {{0, 0}, {5, 5}}},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}},
        {"collinear, many", {{10, 3}, {20, 5}, {30, 7}, {40, 9}, {55, 12}}},
        {"not a number", {{0, 0}, {2, 0}, {nan, 2}}},
    };
    for (const auto& t : cases) {
        // The preset 7, 8, 9 shows whether a refused fit wrote anything into the record.
        CCircleRecord c{7, 8, 9};
        try {
            FitEllipseToPoints(c, t.points);
            // Reached only when the fit returned instead of throwing.
            ADD_FAILURE() << t.name << ": no CUtilsError";
        } catch (const Utils::CUtilsError& e) {
            // Coincident, collinear and missing points are plain fit failures: the text is "CAUSE".
            if (std::string(t.name) != "not a number") {
                EXPECT_STREQ(e.what(), "CAUSE") << t.name;
            }
        }
        EXPECT_EQ(c.x, 7.0) << t.name;
        EXPECT_EQ(c.r, 9.0) << t.name;
    }
    CCircleRecord c;
    // The integer overload must refuse the same degenerate sets: three equal points, and three
    // points on the vertical line x = 0.
    EXPECT_THROW(FitEllipseToPoints(c, std::vector<Point2i>{{5, 5}, {5, 5}, {5, 5}}), Utils::CUtilsError);
    EXPECT_THROW(FitEllipseToPoints(c, std::vector<Point2i>{{0, 0}, {0, 3}, {0, 9}}), Utils::CUtilsError);
}

TEST(FitQuadraticLeastSquares, RecoversExactParabolas)
{
    CCurveCoefficients curve;
    // Four points on y = x^2; a least-squares fit through more points than unknowns must still
    // return a = 1, b = c = 0.
    FitQuadraticLeastSquares(curve, {{-1, 1}, {0, 0}, {1, 1}, {2, 4}});
    EXPECT_NEAR(curve.a, 1.0, 1e-12);
    EXPECT_NEAR(curve.b, 0.0, 1e-12);
    EXPECT_NEAR(curve.c, 0.0, 1e-12);

    // An eyelid-like arc across the image: y = 0.004 (x - 320)^2 + 150.
    std::vector<Point2d> lid;
    // Expanding 0.004 (x - 320)^2 + 150 gives b = -2 · 0.004 · 320 = -2.56 and c = 0.004 · 102400
    // + 150 = 559.6. Near x = 320 small errors in a are multiplied into b and c, hence their wider
    // tolerances.
    for (int x = 200; x <= 440; x += 5) lid.push_back({double(x), 0.004 * (x - 320.0) * (x - 320.0) + 150.0});
    FitQuadraticLeastSquares(curve, lid);
    EXPECT_NEAR(curve.a, 0.004, 1e-10);
    EXPECT_NEAR(curve.b, -2.56, 1e-7);
    EXPECT_NEAR(curve.c, 559.6, 1e-5);

    // Three points near the right edge still fix their parabola.
    FitQuadraticLeastSquares(curve, {{637, 10}, {638, 12}, {639, 16}});
    EXPECT_NEAR(curve.a, 1.0, 1e-4);
    EXPECT_NEAR(2.0 * curve.a * 638 + curve.b, 3.0, 1e-3);  // slope at the middle point
}

TEST(FitQuadraticLeastSquares, RecoversNoisyParabola)
{
    std::mt19937 rng(77);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<Point2d> points;
    for (int x = 200; x <= 440; ++x)
        points.push_back({double(x), -0.003 * (x - 300.0) * (x - 300.0) + 330.0 + noise(rng)});
    CCurveCoefficients curve;
    FitQuadraticLeastSquares(curve, points);
    EXPECT_NEAR(curve.a, -0.003, 1e-4);
    // The vertex lies at x = -b / (2a); noise with deviation 1 across 241 points should move it by
    // less than a pixel.
    EXPECT_NEAR(-curve.b / (2.0 * curve.a), 300.0, 1.0);  // vertex x
    const double vertexY = curve.a * 300.0 * 300.0 + curve.b * 300.0 + curve.c;
    EXPECT_NEAR(vertexY, 330.0, 0.5);
}

TEST(FitQuadraticLeastSquares, RefusesPointsThatFixNoParabola)
{
    // A parabola needs three distinct x values, and each of these sets has at most two.
    const struct {
        const char* name;
        std::vector<Point2d> points;
    } cases[] = {
        {"empty", {}},
        {"two points", {{1, 1}, {2, 5}}},
        {"one x value", {{600, 1}, {600, 2}, {600, 3}, {600, 4}}},
        {"two x values", {{300, 1}, {620, 2}, {300, 3}, {620, 4}}},
    };
    for (const auto& t : cases) {
        // The preset 1, 2, 3 shows whether a refused fit wrote into the coefficients.
        CCurveCoefficients curve{1, 2, 3};
        EXPECT_THROW(FitQuadraticLeastSquares(curve, t.points), Utils::CUtilsError) << t.name;
        EXPECT_EQ(curve.a, 1.0) << t.name;
        EXPECT_EQ(curve.c, 3.0) << t.name;
    }
}

TEST(CircleResiduals, StatisticsOfDistancesToTheCircle)
{
    const CCircleRecord circle{0, 0, 5};
    // Distances to the centre 5, 10 and 4: residuals 0, 5 and -1.
    std::vector<Point2d> points = {{3, 4}, {6, 8}, {0, 4}};
    // The signed residuals 0, 5 and -1 give an RMS of √((0 + 25 + 1) / 3).
    EXPECT_NEAR(CircleRmsResidual(points, circle), std::sqrt(26.0 / 3.0), 1e-15);
    double lo, hi, mean, median;
    // The statistics work on absolute residuals 0, 5 and 1: the signed mean would be 4/3, but the
    // expected mean is 2 and the median 1.
    CircleResidualStats(points, lo, hi, mean, median, circle);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 5.0);
    EXPECT_NEAR(mean, 2.0, 1e-15);
    EXPECT_EQ(median, 1.0);

    // The absolute residuals are now 0, 1, 2 and 5, so the median is 1.5 and the mean 8 / 4 stays
    // 2.
    points.push_back({0, -7});  // residual 2: the even count takes the mean of 1 and 2
    CircleResidualStats(points, lo, hi, mean, median, circle);
    EXPECT_EQ(median, 1.5);
    EXPECT_NEAR(mean, 2.0, 1e-15);
}

TEST(CircleResiduals, EmptyList)
{
    // The RMS of no points is NaN instead of an exception, while the statistics throw, both on an
    // empty list and on a NaN coordinate.
    EXPECT_TRUE(std::isnan(CircleRmsResidual({}, CCircleRecord{1, 2, 3})));
    double lo = 9, hi = 9, mean = 9, median = 9;
    EXPECT_THROW(CircleResidualStats({}, lo, hi, mean, median, CCircleRecord{1, 2, 3}), Utils::CUtilsError);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CircleResidualStats({{0, 0}, {nan, 1}, {2, 2}}, lo, hi, mean, median, CCircleRecord{1, 2, 3}),
                 Utils::CUtilsError);
}

// Angles are measured from +x, and +π/2 lands on +y; at π/4 with radius 10 both offsets are 10 /
// √2 = 5√2.
TEST(PolarToCartesian, AnglesGrowTowardsPlusY)
{
    const struct {
        double angle, x, y;
    } cases[] = {
        {0, 110, 50}, {kPi / 2, 100, 60}, {kPi, 90, 50}, {-kPi / 2, 100, 40},
        {kPi / 4, 100 + 5 * std::sqrt(2.0), 50 + 5 * std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        Point2d p;
        PolarToCartesian(p, c.angle, 10.0, Point2i{100, 50});
        EXPECT_NEAR(p.x, c.x, 1e-12) << c.angle;
        EXPECT_NEAR(p.y, c.y, 1e-12) << c.angle;
    }
}
