#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/eyelid_finder.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

double CurveAt(const CCurveCoefficients& c, double x) { return c.a * x * x + c.b * x + c.c; }

// Edge row of a drawn lid at column x.
double LidAt(const SyntheticEyeParams& p, const Eyelid& lid, double x)
{
    const double ex = p.eyeX + p.shiftX, ey = p.eyeY + p.shiftY;
    return ey + lid.apexY + lid.curvature * (x - ex) * (x - ex);
}

CEyelidCircles CirclesOf(const SyntheticEyeParams& p)
{
    CEyelidCircles c;
    const double ex = p.eyeX + p.shiftX, ey = p.eyeY + p.shiftY;
    c.pupil = CCircleRecord{ex + p.pupilOffsetX, ey + p.pupilOffsetY, p.pupilRadius};
    c.iris = CCircleRecord{ex, ey, p.irisRadius};
    return c;
}

}  // namespace

// Eyes with both standard lids: the curvature is k / R and the found curve follows the drawn edge.
TEST(EyelidFinder, FindsBothLidsOfSyntheticEyes)
{
    struct Case {
        const char* name;
        double irisRadius, pupilRadius, shiftX, shiftY, noise;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {"standard", 125, 42, 0, 0, 6, 1},
        {"off-centre", 110, 35, -60, 25, 6, 2},
        {"large iris", 150, 60, 20, -10, 3, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        SyntheticEyeParams p = EyeOf(t.seed);
        p.irisRadius = t.irisRadius;
        p.pupilRadius = t.pupilRadius;
        p.shiftX = t.shiftX;
        p.shiftY = t.shiftY;
        p.noiseSigma = t.noise;
        p.upperLid = StandardUpperLid(p.irisRadius);
        p.lowerLid = StandardLowerLid(p.irisRadius);
        const GreyImage img = MakeSyntheticEye(p);

        CCurveCoefficients upper, lower;
        FitEyelidCurves(CirclesOf(p), upper, lower, CImageView(img.pixels.data(), img.width, img.height));
        EXPECT_DOUBLE_EQ(upper.a, 0.17 / t.irisRadius);
        EXPECT_DOUBLE_EQ(lower.a, -0.15 / t.irisRadius);
        const double cx = p.eyeX + p.shiftX;
        for (double dx : {-0.6 * t.irisRadius, 0.0, 0.6 * t.irisRadius}) {
            EXPECT_NEAR(CurveAt(upper, cx + dx), LidAt(p, *p.upperLid, cx + dx), 3.0) << "dx " << dx;
            EXPECT_NEAR(CurveAt(lower, cx + dx), LidAt(p, *p.lowerLid, cx + dx), 3.0) << "dx " << dx;
        }
    }
}

// Without lids neither side is accepted and the caller's records keep their values, whatever the iris
// texture: the texture's edges alone must not add up to a lid.
TEST(EyelidFinder, NoLidsLeavesRecords)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const SyntheticEyeParams p = EyeOf(seed);
        const GreyImage img = MakeSyntheticEye(p);
        CCurveCoefficients upper{1, 2, 3}, lower{4, 5, 6};
        FitEyelidCurves(CirclesOf(p), upper, lower, CImageView(img.pixels.data(), img.width, img.height));
        EXPECT_EQ(upper.a, 1);
        EXPECT_EQ(upper.c, 3);
        EXPECT_EQ(lower.a, 4);
        EXPECT_EQ(lower.c, 6);
    }
}

// A side without any edge gives the line just outside the image.
TEST(EyelidFinder, FlatImageGivesLineOutsideImage)
{
    const std::vector<std::uint8_t> flat(200 * 150, 100);
    const CGamma gamma(0.18f);
    const CCircleRecord iris{100, 75, 40}, pupil{100, 75, 15};
    double a = 9, b = 9, c = 9;
    EXPECT_FALSE(FindEyelid(flat.data(), 200, 150, gamma, iris, pupil, kUpperEyelidSide, a, b, c));
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, -1.0);
    EXPECT_FALSE(FindEyelid(flat.data(), 200, 150, gamma, iris, pupil, kLowerEyelidSide, a, b, c));
    EXPECT_EQ(c, 151.0);
}

// An iris radius below 50 is searched as 50: the curvature of a small eye's lid comes out as k / 50.
TEST(EyelidFinder, SmallReferenceRadiusIsClampedTo50)
{
    SyntheticEyeParams p = EyeOf(5);
    p.irisRadius = 50;
    p.pupilRadius = 18;
    p.upperLid = StandardUpperLid(50);
    const GreyImage img = MakeSyntheticEye(p);
    std::vector<std::uint8_t> working;
    SuppressReflections(working, img.pixels.data(), img.width, img.height, CCircleRecord{320, 240, 40});
    double a, b, c;
    ASSERT_TRUE(FindEyelid(working.data(), img.width, img.height, CGamma(0.18f), CCircleRecord{320, 240, 40},
                           CCircleRecord{320, 240, 18}, kUpperEyelidSide, a, b, c));
    EXPECT_DOUBLE_EQ(a, 0.17 / 50);
    EXPECT_NEAR(a * 320 * 320 + b * 320 + c, 240 - 0.75 * 50, 3.0);
}

TEST(EyelidFinder, RefusesBadInput)
{
    const std::vector<std::uint8_t> img(100, 0);
    CCurveCoefficients u, l;
    const CEyelidCircles circles{CCircleRecord{5, 5, 2}, CCircleRecord{5, 5, 4}};
    EXPECT_THROW(FitEyelidCurves(circles, u, l, CImageView(nullptr, 10, 10)), EyelidFinder::CEyelidFinderError);
    EXPECT_THROW(FitEyelidCurves(circles, u, l, CImageView(img.data(), 100, 1)), EyelidFinder::CEyelidFinderError);
    EXPECT_THROW(FitEyelidCurves(circles, u, l, CImageView(img.data(), 10, 10, 50)), EyelidFinder::CEyelidFinderError);
    CEyelidCircles bad = circles;
    bad.iris.r = std::nan("");
    EXPECT_THROW(FitEyelidCurves(bad, u, l, CImageView(img.data(), 10, 10)), EyelidFinder::CEyelidFinderError);
    double a, b, c;
    EXPECT_THROW(FindEyelid(img.data(), 10, 10, CGamma(0.18f), circles.iris, circles.pupil, 2, a, b, c),
                 EyelidFinder::CEyelidFinderError);
}

// A highlight inside the window takes its neighbourhood's median; one within 10 px of the border cannot be
// filtered (the 21 x 21 window does not fit) and stays.
TEST(EyelidFinder, ReflectionSuppression)
{
    const int w = 120, h = 100;
    std::vector<std::uint8_t> img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<std::uint8_t>(60 + (x + y) % 7);
    auto spot = [&](int cx, int cy) {
        for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 2; x <= cx + 2; ++x) img[y * w + x] = 255;
    };
    spot(60, 50);
    spot(4, 50);
    std::vector<std::uint8_t> out;
    SuppressReflections(out, img.data(), w, h, CCircleRecord{40, 50, 30});
    for (int y = 48; y <= 52; ++y)
        for (int x = 58; x <= 62; ++x) EXPECT_LT(out[y * w + x], 70) << x << "," << y;
    EXPECT_EQ(out[50 * w + 4], 255);
    EXPECT_EQ(out[50 * w + 2], 255);
    // Pixels away from the spots are untouched.
    EXPECT_EQ(out[10 * w + 100], img[10 * w + 100]);
    EXPECT_EQ(out[50 * w + 40], img[50 * w + 40]);
}

// Rank order, region clamp and mask of the rank filter.
TEST(EyelidFinder, RankFilter)
{
    const int w = 9, h = 5;
    std::vector<std::uint8_t> src(w * h), out(w * h);
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<std::uint8_t>(i);
    // 7 x 3 at 90 %: rank 18 of 21. Around (4, 2) the values are rows 1..3, columns 1..7.
    RankFilter(src.data(), nullptr, out.data(), w, h, 0, 0, w - 1, h - 1, 7, 3, 90);
    std::vector<int> hood;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 7; ++x) hood.push_back(src[y * w + x]);
    std::sort(hood.begin(), hood.end());
    EXPECT_EQ(out[2 * w + 4], hood[18]);
    // Columns 0..2 and 6..8 and rows 0 and 4 lie outside the clamped region: copies.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < 3 || x > 5 || y < 1 || y > 3) {
                EXPECT_EQ(out[y * w + x], src[y * w + x]) << x << "," << y;
            }
        }

    // 3 x 3 median with a mask: only the masked pixel changes.
    std::vector<std::uint8_t> mask(w * h, 0);
    mask[2 * w + 4] = 1;
    src[2 * w + 4] = 200;
    RankFilter(src.data(), mask.data(), out.data(), w, h, 0, 0, w - 1, h - 1, 3, 3, 50);
    EXPECT_EQ(out[2 * w + 4], 23);  // 12 13 14 21 23 30 31 32 200: rank 4 of 9
    EXPECT_EQ(out[2 * w + 3], src[2 * w + 3]);

    try {
        RankFilter(nullptr, nullptr, out.data(), w, h, 0, 0, 1, 1, 3, 3, 50);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rankfilter: null pointer");
    }
    EXPECT_THROW(RankFilter(src.data(), nullptr, nullptr, w, h, 0, 0, 1, 1, 3, 3, 50), std::runtime_error);
    EXPECT_THROW(RankFilter(src.data(), nullptr, out.data(), w, h, 0, 0, 1, 1, 4, 3, 50),
                 EyelidFinder::CEyelidFinderError);
}

TEST(EyelidFinder, KernelsPercentileAndGamma)
{
    const std::vector<double> k0 = EyelidKernel(0, 1.2, 3);
    const std::vector<double> k1 = EyelidKernel(1, 1.2, 3);
    const std::vector<double> k2 = EyelidKernel(2, 1.2, 4);
    double s0 = 0, s2 = 0;
    for (double v : k0) s0 += v;
    for (double v : k2) s2 += v;
    EXPECT_NEAR(s0, 1.0, 1e-12);
    EXPECT_NEAR(s2, 0.0, 1e-12);
    ASSERT_EQ(k1.size(), 7u);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(k1[i], -k1[6 - i]);
    EXPECT_EQ(k1[3], 0.0);
    EXPECT_GT(k1[2], 0.0);  // -x g / s^2 is positive for x < 0
    EXPECT_THROW(EyelidKernel(3, 1.0, 2), EyelidFinder::CEyelidFinderError);

    // idx = floor(p / 100 (n - 1) + 0.5): 84 % of 11 values is rank 8, 92 % rank 9.
    std::vector<float> v = {10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5};
    EXPECT_EQ(RegionPercentile(v, 84), 8.0f);
    EXPECT_EQ(RegionPercentile(v, 92), 9.0f);
    EXPECT_EQ(RegionPercentile(v, 0), 0.0f);
    EXPECT_THROW(RegionPercentile({}, 50), EyelidFinder::CEyelidFinderError);

    const CGamma g(0.18f);
    EXPECT_EQ(g.Name(), "Gamma");
    EXPECT_EQ(g.Description(), "Gamma: 0.18");
    EXPECT_EQ(g.Map(0), 0.0f);
    EXPECT_FLOAT_EQ(g.Map(255), 255.0f);
    EXPECT_NEAR(g.Map(51), std::pow(0.2, 0.18) * 255, 1e-3);
}
