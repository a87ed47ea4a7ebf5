#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/round.h"
#include "segmentation/pupil_core.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// n points on the contour r(t) = r + wobble (cos t + 0.5 sin 2t) around (cx, cy).
CPointArray Ring(double cx, double cy, double r, int n, double wobble = 0.0)
{
    CPointArray p;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * i / n;
        const double rr = r + wobble * (std::cos(t) + 0.5 * std::sin(2 * t));
        p.points.push_back(Point2d{cx + rr * std::cos(t), cy + rr * std::sin(t)});
    }
    return p;
}

// Sector points of a circle of radius r around (100, 100), one per sector of 32.
CPointArray SectorPoints(const std::vector<int>& radii)
{
    CPointArray p;
    for (std::size_t k = 0; k < radii.size(); ++k) {
        const double a = (k * 8.0 + 4.0) / 256.0 * 2 * kPi;
        p.points.push_back(Point2d{100 + radii[k] * std::cos(a), 100 + radii[k] * std::sin(a)});
    }
    return p;
}

std::vector<bool> Flags(int n, std::initializer_list<int> cleared)
{
    std::vector<bool> f(n, true);
    for (int k : cleared) f[k] = false;
    return f;
}

}  // namespace

// Runs of circles within 0.9 px merge into the member with most points; a break starts a new run.
TEST(PupilCore, CandidateShapes)
{
    const std::vector<CPointArray> candidates = {
        Ring(100, 100, 20, 40), Ring(100.5, 100.5, 20.5, 60), Ring(101, 100, 20, 30),  // 1 px from the first
        Ring(200, 200, 30, 50), Ring(100, 100, 20, 70)};                                 // not adjacent to the first
    const std::vector<CBoundaryShape> shapes = BoundaryCandidates(candidates);
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].points.size(), 60u);
    EXPECT_NEAR(shapes[0].circle.x, 100.5, 1e-6);
    EXPECT_NEAR(shapes[0].circle.r, 20.5, 1e-6);
    EXPECT_EQ(shapes[1].points.size(), 30u);
    EXPECT_EQ(shapes[2].points.size(), 50u);
    EXPECT_EQ(shapes[3].points.size(), 70u);

    // Equal point counts: the earlier shape.
    const std::vector<CBoundaryShape> tie = BoundaryCandidates({Ring(50, 50, 10, 20), Ring(50.2, 50, 10, 20)});
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_NEAR(tie[0].circle.x, 50, 1e-6);

    EXPECT_EQ(BoundaryCandidates({}).size(), 0u);
    EXPECT_THROW(BoundaryCandidates({Ring(50, 50, 10, 20), CPointArray()}), Utils::CUtilsError);
}

TEST(PupilCore, SeedStripOuterRadius)
{
    const CBoundaryFinderParams p;
    const struct {
        double r;
        int X, Y, inner, expected;
    } rows[] = {
        {45, 320, 240, 11, 74},   // Round(1.65 * 45)
        {46, 320, 240, 12, 70},   // R + 24
        {61, 320, 240, 15, 97},   // R + 36
        {72, 320, 240, 18, 96},   // R + 24
        {40, 60, 50, 10, 50},     // shrunk to min(X, Y)
        {40, 15, 15, 10, 23},     // never below inner + reserve 5 + 8
        {40, 600, 240, 10, 40},   // X + outer may not pass the right border
    };
    for (const auto& t : rows)
        EXPECT_EQ(SeedStripOuterRadius(p, t.r, static_cast<int>(Round(t.r)), t.X, t.Y, 640, 480, t.inner, 5),
                  t.expected)
            << t.r << " at " << t.X << "," << t.Y;
}

// A seed must keep 8 pixels plus its radius from every border; seeds far off the image (negative seeds
// read as unsigned) and non-finite seeds are refused without converting them to integers.
TEST(PupilCore, SeedMargins)
{
    const std::vector<std::uint8_t> img(640 * 480, 100);
    const CImageView view(img.data(), 640, 480);
    const CBoundaryFinderParams p;
    const double huge = 4294967295.0;
    const struct {
        CCircleRecord seed;
        bool accepted;
    } rows[] = {
        {{48, 240, 40}, false}, {{49, 240, 40}, true}, {{592, 240, 40}, false}, {{591, 240, 40}, true},
        {{320, 48, 40}, false}, {{320, 49, 40}, true}, {{320, 432, 40}, false}, {{320, 431, 40}, true},
        {{huge, huge, huge}, false}, {{320, 240, huge}, false},
        {{std::numeric_limits<double>::quiet_NaN(), 240, 40}, false},
        {{320, 240, std::numeric_limits<double>::infinity()}, false},
    };
    for (const auto& t : rows) {
        CSeedStrip strip;
        EXPECT_EQ(UnwrapAroundSeed(p, t.seed, view, strip), t.accepted)
            << t.seed.x << "," << t.seed.y << "," << t.seed.r;
    }
    CSeedStrip strip;
    ASSERT_TRUE(UnwrapAroundSeed(p, CCircleRecord{320.4, 239.6, 40.2}, view, strip));
    EXPECT_EQ(strip.x, 320);
    EXPECT_EQ(strip.y, 240);
    EXPECT_EQ(strip.inner, 10);
    EXPECT_EQ(strip.reserve, 5);
    EXPECT_EQ(strip.strip.width(), 256);
    EXPECT_EQ(strip.strip.height(), 66);  // Round(1.65 * 40.2)
}

TEST(PupilCore, FilterRadialOutliers)
{
    const CBoundaryFinderParams p;
    auto run = [&](const std::vector<bool>& f, const std::vector<int>& r) {
        return FilterRadialOutliers(f, r, p.strictSectors, p.upperSectors);
    };
    std::vector<int> radii(32, 40);

    // One sector 20 px out is dropped; its neighbours (median of six differences) stay.
    std::vector<int> spike = radii;
    spike[3] = 60;
    std::vector<bool> g = run(Flags(32, {}), spike);
    EXPECT_FALSE(g[3]);
    EXPECT_TRUE(g[2]);
    EXPECT_TRUE(g[4]);

    // A difference of 3: kept on an ordinary sector, dropped on a strict one (7).
    std::vector<int> step = radii;
    step[3] = 43;
    step[7] = 43;
    g = run(Flags(32, {}), step);
    EXPECT_TRUE(g[3]);
    EXPECT_FALSE(g[7]);

    // An isolated found sector is dropped.
    std::vector<bool> lonely(32, false);
    lonely[12] = true;
    EXPECT_FALSE(run(lonely, radii)[12]);

    // Five of the ten upper sectors found keep them; four drop all ten.
    g = run(Flags(32, {19, 21, 23, 25, 27}), radii);
    EXPECT_TRUE(g[20] && g[22] && g[24] && g[26] && g[28]);
    g = run(Flags(32, {19, 21, 23, 25, 27, 28}), radii);
    for (int s = 19; s <= 28; ++s) EXPECT_FALSE(g[s]) << s;
    EXPECT_TRUE(g[10]);

    EXPECT_THROW(run({}, {}), Segmentation::CSegmentationError);
    EXPECT_THROW(run(Flags(32, {}), std::vector<int>(31, 40)), Segmentation::CSegmentationError);
}

TEST(PupilCore, FitCircleRobust)
{
    const CPointArray points = SectorPoints(std::vector<int>(32, 40));
    CPointArray inliers;
    std::vector<bool> nine(32, false), eight(32, false);
    for (int k = 0; k < 9; ++k) nine[k * 3] = true;
    for (int k = 0; k < 8; ++k) eight[k * 4] = true;

    EXPECT_TRUE(FitCircleRobust(points, nine, nine, inliers));
    EXPECT_EQ(inliers.size(), 9u);
    EXPECT_FALSE(FitCircleRobust(points, eight, eight, inliers));  // more than 8 found are needed
    std::vector<bool> seven = nine;
    seven[0] = seven[3] = false;
    EXPECT_FALSE(FitCircleRobust(points, nine, seven, inliers));  // 8 consistent are needed

    // Found points far off the circle: the residual limits refuse the fit.
    std::vector<int> wild(32, 40);
    for (int k = 0; k < 32; k += 2) wild[k] = 70;
    const std::vector<bool> all(32, true);
    EXPECT_FALSE(FitCircleRobust(SectorPoints(wild), all, all, inliers));

    // One consistent point 15 px out is not an inlier.
    std::vector<int> oneOff(32, 40);
    oneOff[5] = 55;
    EXPECT_TRUE(FitCircleRobust(SectorPoints(oneOff), all, all, inliers));
    EXPECT_EQ(inliers.size(), 31u);
}

// Contour order by inlier count, and the pupil radius range.
TEST(PupilCore, StorePupilResult)
{
    CBoundaryFinderParams p;
    const struct {
        int inliers;
        int harmonics;
    } rows[] = {{8, 1}, {10, 1}, {11, 2}, {22, 2}, {23, 3}, {32, 3}};
    for (const auto& t : rows) {
        CSegmentationResult r;
        StorePupilResult(p, r, Ring(200, 150, 40, t.inliers, 2.0));
        ASSERT_EQ(r.pupilFound, 1) << t.inliers;
        EXPECT_EQ(r.pupilContour.HarmonicCount(), t.harmonics) << t.inliers;
        EXPECT_NEAR(r.pupilCentreX, 200, 2.5);  // the cos t wobble moves the fitted centre
        EXPECT_NEAR(r.pupilContour.FindHarmonic(0), 40, 1.5);
    }
    p.maxPupilRadius = 39;
    CSegmentationResult r;
    r.pupilFound = 1;
    StorePupilResult(p, r, Ring(200, 150, 40, 20));
    EXPECT_EQ(r.pupilFound, 0);
    p.maxPupilRadius = 40;
    StorePupilResult(p, r, Ring(200, 150, 40, 20));
    EXPECT_EQ(r.pupilFound, 1);
    // Collinear points: the fit fails, quietly.
    CPointArray line;
    for (int i = 0; i < 12; ++i) line.points.push_back(Point2d{double(i), 5.0});
    StorePupilResult(p, r, line);
    EXPECT_EQ(r.pupilFound, 0);
}

// The core converges from a seed off in centre and radius, also with a lid over the top of the pupil,
// and changes nothing in the result but the pupil.
TEST(PupilCore, FindsPupilOfSyntheticEye)
{
    struct Case {
        const char* name;
        bool lid;
        double dx, dy, dr;
    };
    const Case cases[] = {
        {"exact seed", false, 0, 0, 0},
        {"seed 4 px off, radius 3 px off", false, 4, -4, 3},
        {"upper lid over the pupil's top third", true, -3, 2, -3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        SyntheticEyeParams p = EyeOf(31);
        if (t.lid) p.upperLid = Eyelid{-28, 0.17 / 125, 150};
        const GreyImage img = MakeSyntheticEye(p);
        CSegmentationResult r;
        r.irisFound = 1;
        r.finderName = "kept";
        CBoundaryFinderParams params;
        FindPupilCore(params, r, CCircleRecord{320 + t.dx, 240 + t.dy, 42 + t.dr},
                      CImageView(img.pixels.data(), img.width, img.height));
        ASSERT_EQ(r.pupilFound, 1);
        EXPECT_NEAR(r.pupilCentreX, 320, 2.0);
        EXPECT_NEAR(r.pupilCentreY, 240, 2.0);
        EXPECT_NEAR(r.pupilContour.FindHarmonic(0), 42, 2.0);
        EXPECT_EQ(r.irisFound, 1);
        EXPECT_EQ(r.finderName, "kept");
    }
    // Nothing round and dark around the seed: not found, no exception.
    const std::vector<std::uint8_t> flat(640 * 480, 120);
    CSegmentationResult r;
    r.pupilFound = 1;
    FindPupilCore(CBoundaryFinderParams(), r, CCircleRecord{320, 240, 40}, CImageView(flat.data(), 640, 480));
    EXPECT_EQ(r.pupilFound, 0);
}
