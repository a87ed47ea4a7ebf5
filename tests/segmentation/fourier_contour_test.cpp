#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/fourier_contour.h"

using namespace Corvane;

namespace {

constexpr double kPi = 3.14159265358979323846;

// r(theta) of a contour, summed directly from its coefficients.
double RadiusAt(const CFourierContour& c, double theta)
{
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
    for (int i = 0; i < 512; i += 37) {
        const double theta = 2.0 * kPi * i / 512;
        EXPECT_NEAR(radii[i], RadiusAt(c, theta), 1e-9) << i;
        EXPECT_NEAR(pts.points[i].x, 320.0 + radii[i] * std::cos(theta), 1e-9);
        EXPECT_NEAR(pts.points[i].y, 240.0 + radii[i] * std::sin(theta), 1e-9);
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
    b = b;
    EXPECT_EQ(b.FindHarmonic(0), 1.0);
}
