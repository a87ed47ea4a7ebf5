/*
 * Checks how a boundary circle is refined from a 512-column polar strip. The peak-selection rules
 * are tested directly through ChooseSectorRadius with hand-built peak lists. RefineBoundaryOnStrip
 * is run on synthetic strips whose step row is known for every column. StepPolar builds those
 * strips, and SectorOf groups their columns into 32-wide sectors. The tests check the refined
 * circle and the number of contour harmonics, that an int is thrown and nothing is changed when
 * too few sectors give a point, and that bad input raises CSegmentationError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/polar_refinement.h"
#include "testsupport/image_io.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// A 512-column polar image whose column c rises from grey 30 to 150 over the three rows around
// stepRow(c) (70 at row s - 1, 110 at s, 150 from s + 1 on): the median step profile then peaks at
// offset s - 1 - rlo. A stepRow of -1 leaves the column flat.
GreyImage StepPolar(int height, const std::function<int(int)>& stepRow)
{
    // Rows above s - 1 keep the background 30. For s = 40 the column reads 30 down to row 38, then
    // 70, 110 and 150 from row 41 on.
    GreyImage polar(kRefinePolarColumns, height, 30);
    for (int c = 0; c < kRefinePolarColumns; ++c) {
        const int s = stepRow(c);
        if (s < 0) {
            // Grey 100 with no step gives a flat profile, so the column yields no peak.
            for (int r = 0; r < height; ++r) polar.at(c, r) = 100;
            continue;
        }
        // The clamp keeps a step at row 0 from writing row -1. Row 0 then gets 70 + 40 * 1 = 110.
        for (int r = std::max(s - 1, 0); r < height; ++r) polar.at(c, r) = static_cast<std::uint8_t>(r >= s + 1 ? 150 : 70 + 40 * (r - s + 1));
    }
    return polar;
}

// 512 columns / 32 gives 16 sectors, so a strip yields at most 16 boundary points.
int SectorOf(int column) { return column / 32; }

}  // namespace

TEST(PolarRefinement, SectorRadiusRules)
{
    // A chosen peak returns rlo + its offset, so offset 6 gives 106. The value 0 means the sector
    // gives no point.
    const int rlo = 100;
    const struct {
        const char* name;
        std::vector<int> p;
        std::vector<double> v;
        int clean;
        int expected;
    } cases[] = {
        {"no peak", {}, {}, 32, 0},
        {"one peak at offset 5", {5}, {10}, 32, 0},
        {"one peak at offset 6", {6}, {10}, 32, 106},
        {"one peak with no clean column", {20}, {10}, 0, 120},
        {"two peaks, 15 clean columns", {20, 30}, {5, 50}, 15, 0},
        {"two peaks, no clean column", {20, 30}, {5, 50}, 0, 0},
        {"16 clean, far first peak stays", {20, 30}, {5, 50}, 16, 120},
        // 16 to 29 clean columns: each later matching rule overrides.
        {"16-29: stronger second peak 19 rows on", {14, 33}, {1, 2.1}, 20, 133},
        {"16-29: stronger second peak 20 rows on", {14, 34}, {1, 2.1}, 20, 114},
        {"16-29: second peak exactly twice as strong", {14, 33}, {1, 2}, 20, 114},
        {"16-29: much weaker second peak, first at 10", {10, 40}, {5, 2}, 20, 140},
        {"16-29: much weaker second peak, first at 11", {11, 40}, {5, 2}, 20, 111},
        {"16-29: first at 9, second 24 rows on", {9, 33}, {3, 3}, 20, 133},
        {"16-29: first at 9, second 25 rows on", {9, 34}, {3, 3}, 20, 109},
        {"16-29: first at 5, stronger third", {5, 40, 50}, {3, 3, 4}, 29, 150},
        {"16-29: first at 5, equal third", {5, 40, 50}, {3, 3, 3}, 29, 140},
        // 30 or more clean columns: the band of the first peak decides.
        {"30+: P0 4, P1 34", {4, 34}, {3, 4}, 30, 134},
        {"30+: P0 4, P1 35", {4, 35}, {3, 4}, 30, 104},
        {"30+: P0 6, P1 29", {6, 29}, {3, 4}, 32, 129},
        {"30+: P0 6, P1 30", {6, 30}, {3, 4}, 32, 106},
        {"30+: P0 14, P1 14 rows on", {14, 28}, {1, 2.1}, 32, 128},
        {"30+: P0 14, P1 15 rows on", {14, 29}, {1, 2.1}, 32, 114},
        {"30+: P0 15, V1 above 1.5 V0", {15, 33}, {2, 3.1}, 32, 133},
        {"30+: P0 15, V1 equal to 1.5 V0", {15, 33}, {2, 3}, 32, 115},
        {"30+: P0 15, P1 34", {15, 34}, {2, 3.1}, 32, 115},
        {"30+: P0 18, V1 above 2.5 V0", {18, 33}, {2, 5.1}, 32, 133},
        {"30+: P0 18, V1 above V0 + 3, P1 30", {18, 30}, {4, 7.5}, 32, 130},
        {"30+: P0 18, V1 above V0 + 3, P1 31", {18, 31}, {4, 7.5}, 32, 118},
        {"30+: P0 19 never moves", {19, 25}, {1, 50}, 32, 119},
        {"30+: strong third peak below 24", {19, 21, 23}, {2, 4, 8.1}, 32, 123},
        {"30+: strong third peak at 24", {19, 21, 24}, {2, 4, 8.1}, 32, 119},
        {"30+: third peak, V1 - V0 above 2", {19, 21, 23}, {2, 4.1, 8.3}, 32, 119},
        {"30+: strong fourth peak below 25", {19, 20, 22, 24}, {2, 3, 4, 8.5}, 32, 124},
        {"30+: strong fourth peak at 25", {19, 20, 22, 25}, {2, 3, 4, 8.5}, 32, 119},
    };
    // Each case builds a fresh CSectorPeaks, so no positions, values or clean count carry over
    // from an earlier case.
    for (const auto& c : cases) {
        CSectorPeaks peaks;
        peaks.positions = c.p;
        peaks.values = c.v;
        peaks.cleanColumns = c.clean;
        EXPECT_EQ(ChooseSectorRadius(peaks, rlo), c.expected) << c.name;
    }
}

TEST(PolarRefinement, ConcentricStepGivesItsCircleWithTwoHarmonics)
{
    // Every column steps at row 40, so each sector's profile peaks at row 39. The expected radius
    // is therefore about 39, not the seed's 40.
    const GrayImagePtr polar = ToGrayImage(StepPolar(256, [](int) { return 40; }));
    CFourierContour contour;
    CCircleRecord circle{200, 150, 40};
    RefineBoundaryOnStrip({20, 0}, contour, circle, *polar);
    EXPECT_EQ(circle.x, 200);  // no point dropped: the centre stays
    EXPECT_EQ(circle.y, 150);
    // The radius and harmonic 0 must be the same value.
    EXPECT_NEAR(circle.r, 39, 0.75);
    EXPECT_EQ(circle.r, contour.FindHarmonic(0));
    EXPECT_EQ(contour.HarmonicCount(), 3);  // 16 points: order 3
}

TEST(PolarRefinement, FifteenPointsGiveOneHarmonic)
{
    // Sector 5 is flat, leaving 15 points, which is one fewer than the 16 that give order 3.
    const GrayImagePtr polar = ToGrayImage(StepPolar(256, [](int c) { return SectorOf(c) == 5 ? -1 : 40; }));
    CFourierContour contour;
    CCircleRecord circle{200, 150, 40};
    RefineBoundaryOnStrip({20, 0}, contour, circle, *polar);
    EXPECT_NEAR(circle.r, 39, 0.75);
    EXPECT_EQ(contour.HarmonicCount(), 2);
}

TEST(PolarRefinement, DropsAnOutlierAndRecentres)
{
    // The boundary lies 6 px further right than the circle says; one sector on the left sees a step
    // 20 rows further out.
    const GrayImagePtr polar = ToGrayImage(StepPolar(256, [](int c) {
        // The step row follows 40 + 6 cos of the column angle: 46 at column 0 and 34 at column
        // 256. Sector 8 spans columns 256 to 287, where the step is pushed to about 54.
        const int s = static_cast<int>(std::lround(40 + 6 * std::cos(2 * kPi * c / kRefinePolarColumns)));
        return SectorOf(c) == 8 ? s + 20 : s;
    }));
    CFourierContour contour;
    CCircleRecord circle{200, 150, 40};
    RefineBoundaryOnStrip({20, 0}, contour, circle, *polar);
    // The right side lies 6 px out and the left side 6 px in, so the fitted centre must move right
    // once the sector 8 outlier is dropped.
    EXPECT_GT(circle.x, 202) << circle.x << " " << circle.y << " " << circle.r;
    EXPECT_NEAR(circle.y, 150, 2);
    EXPECT_NEAR(circle.r, 39, 1.5);
    EXPECT_EQ(contour.HarmonicCount(), 2);  // 15 inliers
}

TEST(PolarRefinement, WindowStartsHalfWidthBelowTheRadius)
{
    // A lone step whose peak lies at offset 5 from the window's first row gives no point; at offset 6
    // every sector gives one. The window of a radius-30 circle starts at row 10.
    const struct {
        double radius;
        int stepRow;
        bool found;
    } cases[] = {
        {30, 16, false}, {30, 17, true}, {31, 17, false}, {31, 18, true},
        {29.5, 16, false}, {29.49, 16, true}, {30.5, 17, false},
    };
    // With the window starting 20 rows below the rounded radius, a step at row s peaks at offset s
    // - 1 - start. For radius 30 and step 16 that is 5 (no point); for step 17 it is 6. The cases
    // 29.5 and 29.49 show a half rounds up to 30.
    for (const auto& c : cases) {
        const GrayImagePtr polar = ToGrayImage(StepPolar(256, [&](int) { return c.stepRow; }));
        CFourierContour contour;
        CCircleRecord circle{200, 150, c.radius};
        if (!c.found) {
            // Failure is signalled by a thrown int, not by CSegmentationError.
            EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, circle, *polar), int) << c.radius << " " << c.stepRow;
            continue;
        }
        RefineBoundaryOnStrip({20, 0}, contour, circle, *polar);
        EXPECT_NEAR(circle.r, c.stepRow - 1, 0.75) << c.radius << " " << c.stepRow;
    }
}

TEST(PolarRefinement, RowsPastTheStripCountAsUnusable)
{
    // Radius 240 on 256 rows: the window would run to row 259.
    const GrayImagePtr polar = ToGrayImage(StepPolar(256, [](int) { return 236; }));
    CFourierContour contour;
    CCircleRecord circle{320, 240, 240};
    RefineBoundaryOnStrip({20, 0}, contour, circle, *polar);
    EXPECT_NEAR(circle.r, 235, 0.75);

    // A strip that ends inside the window's first rows: no usable cell, no point.
    const GrayImagePtr shallow = ToGrayImage(StepPolar(4, [](int) { return 2; }));
    CCircleRecord deep{320, 240, 100};
    EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, deep, *shallow), int);
}

TEST(PolarRefinement, FailureLeavesContourAndCircle)
{
    // A uniform grey strip has no step in any column.
    const GrayImagePtr flat = ToGrayImage(GreyImage(kRefinePolarColumns, 256, 90));
    CFourierContour contour;
    contour.SetHarmonic(0, 7.0);
    CCircleRecord circle{200, 150, 40};
    try {
        RefineBoundaryOnStrip({20, 0}, contour, circle, *flat);
        FAIL() << "no exception";
    } catch (int code) {
        // The thrown code for "no boundary found" is 1.
        EXPECT_EQ(code, 1);
    }
    // The refinement must leave the contour and circle untouched when it throws.
    EXPECT_EQ(contour.FindHarmonic(0), 7.0);
    EXPECT_EQ(circle.x, 200);
    EXPECT_EQ(circle.r, 40);

    // Two sectors are not enough either.
    const GrayImagePtr two = ToGrayImage(StepPolar(256, [](int c) { return SectorOf(c) < 2 ? 40 : -1; }));
    EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, circle, *two), int);
}

TEST(PolarRefinement, RefusesBadInput)
{
    const GrayImagePtr polar = ToGrayImage(StepPolar(256, [](int) { return 40; }));
    // This strip is 256 columns wide instead of kRefinePolarColumns.
    const GrayImagePtr narrow = ToGrayImage(GreyImage(256, 256, 30));
    CFourierContour contour;
    CCircleRecord circle{200, 150, 40};
    EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, circle, *narrow), Segmentation::CSegmentationError);
    // A nonzero second member of the first argument is refused.
    EXPECT_THROW(RefineBoundaryOnStrip({20, 1}, contour, circle, *polar), Segmentation::CSegmentationError);
    CCircleRecord bad{std::numeric_limits<double>::quiet_NaN(), 150, 40};
    EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, bad, *polar), Segmentation::CSegmentationError);
    // A finite but enormous radius is refused as well as a NaN centre.
    CCircleRecord huge{200, 150, 1e300};
    EXPECT_THROW(RefineBoundaryOnStrip({20, 0}, contour, huge, *polar), Segmentation::CSegmentationError);
}
