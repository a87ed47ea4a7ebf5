/*
 * These tests cover a contour held as a radius r(theta) around a centre, summed from cosine and
 * sine harmonics. Harmonics are set and read one index at a time. Evaluate and ToPoints sample the
 * contour at n equal angles into points and radii. Fit does the reverse, turning points back into
 * coefficients, and round trips sample a known contour with ToPoints before fitting it. Fit must
 * replace any earlier coefficients. On input it cannot solve, it throws Utils::CUtilsError and
 * leaves both coefficient maps empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/fourier_contour.h"

using namespace Corvane;

namespace {

// r(theta) of a contour, summed directly from its coefficients.
double RadiusAt(const CFourierContour& c, double theta)
{
    // Sums every index below HarmonicCount, so the reference radius counts the sine terms up to
    // the same bound as the cosine terms.
    double r = 0.0;
    for (int k = 0; k < c.HarmonicCount(); ++k)
        r += c.FindHarmonic(k) * std::cos(k * theta) + c.FindSineHarmonic(k) * std::sin(k * theta);
    return r;
}

}  // namespace

TEST(FourierContour, ConstantContourRunsClockwiseFromPlusX)
{
    CFourierContour c;
    c.SetHarmonic(0, 10.0);
    // Sample i lies at theta = 2 pi i / 512, so index 128 is a quarter turn. Since y grows
    // downward, it lands below the centre: 100 + 10 cos(pi/2) = 100 and 50 + 10 sin(pi/2) = 60.
    const CPointArray pts = c.ToPoints(512, {100.0, 50.0});
    ASSERT_EQ(pts.size(), 512u);
    const struct { int index; double x, y; } expected[] = {
        {0, 110, 50}, {128, 100, 60}, {256, 90, 50}, {384, 100, 40},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(pts.points[e.index].x, e.x, 1e-9) << e.index;
        EXPECT_NEAR(pts.points[e.index].y, e.y, 1e-9) << e.index;
    }
}

TEST(FourierContour, HarmonicCountFollowsTheCosineMap)
{
    CFourierContour c;
    EXPECT_EQ(c.HarmonicCount(), 0);
    c.SetSineHarmonic(2, 1.0);
    EXPECT_EQ(c.HarmonicCount(), 0);  // sine terms alone do not count
    c.SetHarmonic(0, 5.0);
    // The count stays zero while the cosine map is empty. Once it holds index 0, the sine term at
    // index 2 lifts the count to 3.
    EXPECT_EQ(c.HarmonicCount(), 3);
    c.SetHarmonic(1, 0.0);  // exact zeros are not stored
    EXPECT_EQ(c.CosineCoefficients().size(), 1u);
    EXPECT_EQ(c.FindHarmonic(7), 0.0);
    EXPECT_EQ(c.FindSineHarmonic(2), 1.0);
}

TEST(FourierContour, SineOnlyAndEmptyContoursEvaluateToTheCentre)
{
    CFourierContour sineOnly;
    sineOnly.SetSineHarmonic(1, 4.0);
    for (const CFourierContour& c : {CFourierContour(), sineOnly}) {
        CPointArray pts;
        std::vector<double> radii{1, 2, 3};
        // The radii vector starts with three stale values, so checking the size of 16 shows
        // Evaluate resizes its outputs rather than appending to them.
        c.Evaluate(pts, radii, 16, {7.0, 9.0});
        ASSERT_EQ(pts.size(), 16u);
        ASSERT_EQ(radii.size(), 16u);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_EQ(pts.points[i].x, 7.0);
            EXPECT_EQ(pts.points[i].y, 9.0);
            EXPECT_EQ(radii[i], 0.0);
        }
    }
    CPointArray pts;
    std::vector<double> radii;
    // Zero samples must give empty output without touching any harmonic.
    CFourierContour().Evaluate(pts, radii, 0, {0, 0});
    EXPECT_TRUE(pts.empty());
}

TEST(FourierContour, EvaluationSumsEveryHarmonicHeld)
{
    CFourierContour c;
    c.SetHarmonic(0, 50.0);
    c.SetHarmonic(1, 5.0);
    c.SetSineHarmonic(2, 3.0);
    c.SetHarmonic(4, 2.0);  // beyond the first three harmonics
    c.SetSineHarmonic(5, -1.5);
    CPointArray pts;
    std::vector<double> radii;
    c.Evaluate(pts, radii, 512, {320.0, 240.0});
    ASSERT_EQ(radii.size(), 512u);
    // A step of 37 checks 14 indices spread over the whole turn.
    for (int i = 0; i < 512; i += 37) {
        const double theta = 2.0 * kPi * i / 512;
        EXPECT_NEAR(radii[i], RadiusAt(c, theta), 1e-9) << i;
        EXPECT_NEAR(pts.points[i].x, 320.0 + radii[i] * std::cos(theta), 1e-9);
        EXPECT_NEAR(pts.points[i].y, 240.0 + radii[i] * std::sin(theta), 1e-9);
    }
}

namespace {

CPointArray Sample(const CFourierContour& c, int n, Point2d centre) { return c.ToPoints(n, centre); }

}  // namespace

TEST(FourierContourFit, RoundTripsOfKnownContours)
{
    CFourierContour wavy;
    wavy.SetHarmonic(0, 50.0);
    wavy.SetHarmonic(1, 5.0);
    wavy.SetSineHarmonic(2, 3.0);
    CFourierContour circle;
    circle.SetHarmonic(0, 40.0);
    CFourierContour third;
    third.SetHarmonic(0, 30.0);
    third.SetSineHarmonic(1, -2.0);
    third.SetHarmonic(2, 1.5);

    const struct { const char* name; CFourierContour truth; int order; } cases[] = {
        {"50 + 5 cos + 3 sin 2", wavy, 3},
        {"circle of radius 40", circle, 3},
        {"circle, order 1", circle, 1},
        {"order 3 contour", third, 3},
    };
    const Point2d centre{200.0, 150.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFourierContour fitted;
        // Index 9 lies above every order tried, so a nonzero value after the fit would mean Fit
        // merged instead of replacing.
        fitted.SetHarmonic(9, 1.0);  // cleared by the fit
        fitted.Fit(Sample(c.truth, 512, centre), centre, c.order);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(fitted.FindHarmonic(k), c.truth.FindHarmonic(k), 1e-9) << k;
            EXPECT_NEAR(fitted.FindSineHarmonic(k), c.truth.FindSineHarmonic(k), 1e-9) << k;
        }
        EXPECT_EQ(fitted.FindHarmonic(9), 0.0);
        // No harmonic at or above the requested order may survive the fit.
        EXPECT_LE(fitted.HarmonicCount(), c.order);
    }
}

TEST(FourierContourFit, IntegerPointsOfADisc)
{
    // Integer points on a circle of radius 25 around (60, 70): the constant term is the radius.
    CIntPointList pts;
    for (int i = 0; i < 100; ++i) {
        const double t = 2 * kPi * i / 100;
        // Rounding to whole pixels moves each point by up to half a pixel, so the checks allow 0.1
        // rather than 1e-9.
        pts.push_back({static_cast<int>(std::lround(60 + 25 * std::cos(t))),
                       static_cast<int>(std::lround(70 + 25 * std::sin(t)))});
    }
    CFourierContour c;
    c.Fit(pts, {60.0, 70.0}, 2);
    EXPECT_NEAR(c.FindHarmonic(0), 25.0, 0.1);
    EXPECT_NEAR(c.FindHarmonic(1), 0.0, 0.1);
    EXPECT_LE(c.HarmonicCount(), 2);
}

TEST(FourierContourFit, EmptyListLeavesAnEmptyContour)
{
    CFourierContour c;
    c.SetHarmonic(0, 3.0);
    c.Fit(CPointArray(), {1, 1}, 3);
    EXPECT_EQ(c.HarmonicCount(), 0);
    EXPECT_TRUE(c.CosineCoefficients().empty());
}

TEST(FourierContourFit, RefusesWhatItCannotSolve)
{
    const Point2d centre{10, 10};
    // Order 3 has cosine terms 0 to 2 and sine terms 1 to 2, so five unknowns.
    CPointArray two;  // two points cannot fix five unknowns
    two.points = {{20, 10}, {10, 25}};
    CPointArray oneAngle;  // every point at the same angle
    // Every point lies on the +x axis at angle 0, so only the sum of the cosine terms can be
    // fixed.
    for (int i = 1; i <= 20; ++i) oneAngle.points.push_back({10.0 + i, 10.0});
    CPointArray atCentre = Sample([] {
        CFourierContour c;
        c.SetHarmonic(0, 5.0);
        return c;
    }(), 16, centre);
    // A point 5e-9 from the centre has no usable angle, and it spoils an otherwise solvable
    // sample.
    atCentre.points.push_back({10.0 + 5e-9, 10.0});
    CPointArray notANumber = two;
    notANumber.points.push_back({std::nan(""), 3.0});

    const struct { const char* name; const CPointArray* points; int order; } cases[] = {
        {"too few points", &two, 3},
        {"one angle only", &oneAngle, 2},
        {"a point at the centre", &atCentre, 3},
        {"not a number", &notANumber, 1},
        {"order 0", &two, 0},
    };
    for (const auto& c : cases) {
        CFourierContour contour;
        // A preset term is given so that a throwing Fit can be seen to clear old values as well.
        contour.SetHarmonic(0, 7.0);
        EXPECT_THROW(contour.Fit(*c.points, centre, c.order), Utils::CUtilsError) << c.name;
        // Nothing half-solved is kept: no NaN, no stale coefficient.
        EXPECT_TRUE(contour.CosineCoefficients().empty()) << c.name;
        EXPECT_TRUE(contour.SineCoefficients().empty()) << c.name;
    }
}

TEST(FourierContour, CopiesAreIndependent)
{
    CFourierContour a;
    a.SetHarmonic(0, 1.0);
    CFourierContour b;
    b.SetHarmonic(3, 2.0);
    b = a;
    a.SetHarmonic(0, 9.0);
    EXPECT_EQ(b.FindHarmonic(0), 1.0);
    EXPECT_EQ(b.FindHarmonic(3), 0.0);
    // Self-assignment must leave the value unchanged.
    b = b;
    EXPECT_EQ(b.FindHarmonic(0), 1.0);
}
