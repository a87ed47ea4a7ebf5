#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/median_of.h"
#include "segmentation/limbus_search.h"

using namespace Corvane;

namespace {

// A 512 x height polar image whose right-side columns step from iris grey to sclera grey at row a and
// whose left-side columns step at row b; every other column steps halfway between.
std::vector<std::uint8_t> PolarSteps(int a, int b, int height = 256)
{
    std::vector<std::uint8_t> polar(512 * height);
    for (int k = 0; k < 512; ++k) {
        const bool rightSide = k < 128 || k >= 384;
        const int edge = (k >= 60 && k < 196) || (k >= 276 && k < 492) ? (a + b) / 2 : rightSide ? a : b;
        for (int y = 0; y < height; ++y) {
            const int texture = ((k * 37 + y * 11) % 9) - 4;  // a little iris texture
            polar[y * 512 + k] = static_cast<std::uint8_t>(y < edge ? 100 + texture : 170);
        }
    }
    return polar;
}

}  // namespace

// The core on hand-made polar images around a pupil of radius 40: the paths by side difference.
TEST(LimbusCore, SideDifferences)
{
    struct Case {
        const char* name;
        int a, b;
        bool found;
        int right, left;  // expected radii (+- 2)
    };
    const Case cases[] = {
        {"equal sides", 120, 120, true, 119, 119},
        {"15 apart: both medians", 110, 125, true, 109, 124},
        {"30 apart: closest pair", 100, 130, true, 98, 128},
    };
    const CIntCircle pupil{320, 240, 40};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::vector<std::uint8_t> polar = PolarSteps(t.a, t.b);
        int right = 0, left = 0;
        const bool found =
            EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{13, 200, 60}, CImageView(polar.data(), 512, 256),
                                               pupil, right, left);
        EXPECT_EQ(found, t.found);
        EXPECT_NEAR(right, t.right, 2);
        EXPECT_NEAR(left, t.left, 2);
    }
}

// A pupil within half a radius of the right border scores both sides from the left side's candidates.
TEST(LimbusCore, EdgeGuardNearRightBorder)
{
    const std::vector<std::uint8_t> polar = PolarSteps(90, 150);
    int right = 0, left = 0;
    ASSERT_TRUE(EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{13, 200, 60}, CImageView(polar.data(), 512, 256),
                                                   CIntCircle{600, 240, 40}, right, left));
    EXPECT_EQ(right, left);
    EXPECT_NEAR(left, 149, 2);
}

// With polar height 256 a pupil radius of 210 leaves no band; 209 leaves six rows, too few for an edge.
TEST(LimbusCore, NoBandForHugePupil)
{
    const std::vector<std::uint8_t> polar = PolarSteps(240, 240);
    int right = 7, left = 7;
    for (int r : {209, 210, 300}) {
        EXPECT_FALSE(EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{}, CImageView(polar.data(), 512, 256),
                                                        CIntCircle{320, 240, r}, right, left))
            << r;
    }
    const std::vector<std::uint8_t> flat(512 * 256, 90);
    EXPECT_FALSE(EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{}, CImageView(flat.data(), 512, 256),
                                                    CIntCircle{320, 240, 40}, right, left));
    const std::vector<std::uint8_t> narrow(256 * 256, 90);
    EXPECT_THROW(EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{}, CImageView(narrow.data(), 256, 256),
                                                    CIntCircle{320, 240, 40}, right, left),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(EdgeIrisFinder::SearchBoundaryCore(CRadiusSearchLimits{}, CImageView(nullptr, 512, 256),
                                                    CIntCircle{320, 240, 40}, right, left),
                 Segmentation::CSegmentationError);
}

TEST(LimbusCore, SectorWeights)
{
    const CSectorWeights s = BuildSectorWeights512();
    ASSERT_EQ(s.rightColumns.size(), 80u);
    ASSERT_EQ(s.leftColumns.size(), 80u);
    EXPECT_EQ(s.rightColumns.front(), 0);
    EXPECT_EQ(s.rightColumns[59], 59);
    EXPECT_EQ(s.rightColumns[60], 492);
    EXPECT_EQ(s.leftColumns.front(), 196);
    EXPECT_EQ(s.leftColumns.back(), 275);
    const struct { int k; double w; } rows[] = {{0, 1.0},   {29, 1.0},    {30, 1.0},  {45, 0.5},   {59, 1.0 / 30},
                                                {60, 0.0},  {195, 0.0},   {196, 1.0 / 30}, {225, 1.0}, {275, 1.0},
                                                {276, 0.0}, {491, 0.0},   {492, 1.0}, {511, 1.0}};
    for (const auto& r : rows) EXPECT_NEAR(s.weights[r.k], r.w, 1e-12) << r.k;
}

TEST(LimbusCore, MovingAverageShrinksAtTheEnds)
{
    const std::vector<double> v = {0, 0, 10, 0, 0, 0, 30};
    const std::vector<double> m3 = MovingAverage(v, 3);
    const std::vector<double> e3 = {0, 10.0 / 3, 10.0 / 3, 10.0 / 3, 0, 10, 30};
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(m3[i], e3[i], 1e-12) << i;
    const std::vector<double> m5 = MovingAverage(v, 5);
    const std::vector<double> e5 = {0, 10.0 / 3, 2, 2, 8, 10, 30};
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(m5[i], e5[i], 1e-12) << i;
}

TEST(LimbusCore, EdgePositions)
{
    // One clean peak: all three estimates agree.
    std::vector<double> peak(40, 0.0);
    peak[20] = 50;
    peak[19] = peak[21] = 30;
    std::array<int, 3> out = EstimateEdgePositions(peak);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 20);

    // A flat or falling profile has no positive candidate: no estimate from the cluster, and no
    // division by a non-positive strength.
    std::vector<double> falling(30);
    for (int i = 0; i < 30; ++i) falling[i] = -i;
    out = EstimateEdgePositions(falling);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);

    std::vector<double> empty;
    out = EstimateEdgePositions(empty);
    EXPECT_EQ(out[0] + out[1] + out[2], 0);

    // A strong narrow spike against a clean broad step: the best-shaped peak wins when the spike is not
    // twice as strong.
    std::vector<double> two(60, 0.0);
    two[10] = 100;  // spike, surrounded by a dip that costs shape
    two[9] = two[11] = 0;
    two[8] = two[12] = 40;
    for (int i = 36; i <= 44; ++i) two[i] = 90 - 8 * std::abs(i - 40);
    out = EstimateEdgePositions(two);
    EXPECT_EQ(out[1], 40);  // after smoothing the broad peak is the strongest
}

TEST(LimbusCore, HistogramPeaks)
{
    auto bump = [](std::vector<double>& h, int centre, double height, double width) {
        for (int i = 0; i < 256; ++i) h[i] += height * std::exp(-(i - centre) * (i - centre) / (2 * width * width));
    };
    std::vector<double> h(256, 0.0);
    bump(h, 60, 100, 6);
    bump(h, 170, 80, 6);
    CHistogramPeaks p = FindHistogramPeaks(h);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.first, 60);
    EXPECT_EQ(p.second, 170);

    // A peak below bin 10 is dropped; a weak one (at most a tenth of the strongest) too.
    std::vector<double> g(256, 0.0);
    bump(g, 5, 100, 2);
    bump(g, 100, 100, 4);
    bump(g, 200, 9, 4);
    p = FindHistogramPeaks(g);
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.first, 100);
    EXPECT_EQ(p.second, 0);
}

// 30 rows of grey 80 over 20 rows of grey 170: the boundary is row 30.
TEST(LimbusCore, HistogramThresholdRadius)
{
    std::vector<std::uint8_t> table(50 * 60);
    for (int y = 0; y < 50; ++y)
        for (int c = 0; c < 60; ++c) table[y * 60 + c] = static_cast<std::uint8_t>(y < 30 ? 80 + (c % 5) : 170 - (c % 3));
    EXPECT_EQ(HistogramThresholdRadius(table, 50), 30);
    // One grey level only: no two peaks, no boundary.
    std::vector<std::uint8_t> flat(50 * 60, 120);
    EXPECT_EQ(HistogramThresholdRadius(flat, 50), 0);
    EXPECT_EQ(HistogramThresholdRadius(flat, 0), 0);
}

TEST(LimbusCore, RadiusFromProfile)
{
    const struct {
        std::vector<int> values;
        int expected;
    } rows[] = {
        {{}, 0},
        {{0, -3, 0}, 0},
        {{5, 5, 5}, 5},
        {{10, 20, 20, 20}, 20},
        {{10, 10, 10, 11, 30}, 11},  // values equal to the lowest fall in no bin
        {{30, 31, 32, 60, 31}, 32},  // nearest the centre 33 of the bin (30, 36]
    };
    for (const auto& r : rows) EXPECT_EQ(EstimateRadiusFromProfile(r.values), r.expected);
}

TEST(LimbusCore, ConsensusAndPairs)
{
    const struct {
        std::array<int, 3> values;
        int median;
        std::vector<int> candidates;
    } rows[] = {
        {{100, 101, 102}, 101, {100, 101, 102}},
        {{100, 0, 0}, 100, {100}},
        {{100, 40, 0}, 0, {100}},           // a rejected value leaves a single one without a median
        {{100, 110, 0}, 0, {100, 110}},     // median 105 lies more than 2 from both
        {{250, 100, 0}, 100, {100}},        // above the maximum: ignored
        {{100, 102, 103}, 102, {100, 102, 103}},
        {{0, 0, 0}, 0, {}},
    };
    for (const auto& r : rows) {
        const CSideConsensus c = MedianConsensus(r.values, 50, 200);
        EXPECT_EQ(c.median, r.median) << r.values[0] << " " << r.values[1] << " " << r.values[2];
        EXPECT_EQ(c.candidates, r.candidates);
    }
    // The consensus's integer median: the two middle values summed and halved with truncation.
    EXPECT_EQ(Corvane::MedianOf(std::vector<int>{3, 1}), 2);
    EXPECT_EQ(Corvane::MedianOf(std::vector<int>{1, 2, 4, 5}), 3);
    EXPECT_EQ(Corvane::MedianOf(std::vector<int>{7, 1, 4}), 4);

    int a = 0, b = 0;
    ASSERT_TRUE(FindClosestPair({10, 20}, {25, 15}, a, b));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 15);
    EXPECT_FALSE(FindClosestPair({}, {1}, a, b));
    std::vector<int> v = {5, 50, 49, 51};
    KeepValuesAtLeast(v, 50);
    EXPECT_EQ(v, (std::vector<int>{50, 51}));
}

TEST(LimbusCore, BoundaryPolygon)
{
    Point2d centre;
    CPointArray circle = BuildBoundaryPolygon512(50, 50, 100, 80, centre);
    ASSERT_EQ(circle.size(), 512u);
    for (const Point2d& p : circle.points) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 80), 50, 1e-9);
    EXPECT_NEAR(centre.x, 100, 1e-9);
    EXPECT_EQ(centre.y, 80);

    CPointArray mixed = BuildBoundaryPolygon512(40, 60, 100, 80, centre);
    EXPECT_NEAR(mixed.points[0].x, 140, 1e-9);
    EXPECT_NEAR(mixed.points[256].x, 40, 1e-9);
    EXPECT_NEAR(mixed.points[128].y, 130, 1e-9);  // Round(40 + 68 * 20 / 135) = 50
    EXPECT_NEAR(mixed.points[384].y, 30, 1e-9);   // Round(60 + 108 * -20 / 215) = 50
    EXPECT_NEAR(centre.x, 90, 1e-9);
    EXPECT_EQ(centre.y, 80);
}

