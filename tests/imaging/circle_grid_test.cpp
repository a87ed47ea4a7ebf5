/*
 * Checks how CCircleSearchGrid lays out candidate circles: centres every 4 pixels over the x and y
 * ranges, combined with every integer radius. A flat index picks the radius first, then the x
 * cell, then the y cell, and the candidate is that cell's centre. CellCount rounds up when
 * dividing by the step. The tests also cover inverted ranges and a range that ends at the largest
 * int, and compare the cos and sin tables with values rounded to four decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "imaging/circle_grid.h"
#include "imaging/exceptions.h"

using namespace Corvane;

TEST(CCircleSearchGrid, BuildsCentresInStepsOfFourAndEveryRadius)
{
    // xs stop at 108 because 112 would pass 110. With one y value, cellsPerRadius = 3 * 1 = 3, and
    // no votes exist yet.
    const CCircleSearchGrid grid(100, 110, 50, 50, 20, 22);
    EXPECT_EQ(grid.step, 4);
    EXPECT_EQ(grid.xs, (std::vector<std::int32_t>{100, 104, 108}));
    EXPECT_EQ(grid.ys, (std::vector<std::int32_t>{50}));
    EXPECT_EQ(grid.rs, (std::vector<std::int32_t>{20, 21, 22}));
    EXPECT_EQ(grid.cellsPerRadius, 3);
    EXPECT_TRUE(grid.votes.empty());

    CCircleRecord c;
    // Index 4 gives radius index 4 / 3 = 1, so r is 21, and cell 1, which is x 104 and y 50. Half
    // a step added to each gives 106, 52.
    grid.CandidateAt(c, 4);
    EXPECT_EQ(c.x, 106.0);
    EXPECT_EQ(c.y, 52.0);
    EXPECT_EQ(c.r, 21.0);

    const CCircleSearchGrid exact(0, 8, 0, 3, 5, 5);  // a maximum on the step is included
    EXPECT_EQ(exact.xs, (std::vector<std::int32_t>{0, 4, 8}));
    EXPECT_EQ(exact.ys, (std::vector<std::int32_t>{0}));
}

TEST(CCircleSearchGrid, FlatIndexSplitsRadiusThenXThenY)
{
    // Three xs times two ys gives 6 cells per radius.
    const CCircleSearchGrid grid(10, 18, -4, 0, 7, 8);  // xs 10, 14, 18; ys -4, 0; rs 7, 8
    ASSERT_EQ(grid.cellsPerRadius, 6);
    const struct {
        std::size_t index;
        double x, y, r;
    } cases[] = {
        {0, 12, -2, 7}, {1, 12, 2, 7}, {2, 16, -2, 7}, {5, 20, 2, 7}, {6, 12, -2, 8}, {9, 16, 2, 8}, {11, 20, 2, 8},
    };
    for (const auto& t : cases) {
        CCircleRecord c;
        // Index 9: 9 / 6 = 1 gives r 8. The remainder 3 splits into x cell 3 / 2 = 1 (14 + 2 = 16)
        // and y cell 3 % 2 = 1 (0 + 2 = 2).
        grid.CandidateAt(c, t.index);
        EXPECT_EQ(c.x, t.x) << t.index;
        EXPECT_EQ(c.y, t.y) << t.index;
        EXPECT_EQ(c.r, t.r) << t.index;
    }
    CCircleRecord kept{1, 2, 3};
    // Index 12 is one past the last cell. Both it and the largest index throw, and the record
    // keeps its old values.
    EXPECT_THROW(grid.CandidateAt(kept, 12), ImageFilter::CImageFilterError);
    EXPECT_THROW(grid.CandidateAt(kept, std::numeric_limits<std::size_t>::max()), ImageFilter::CImageFilterError);
    EXPECT_EQ(kept.x, 1.0);
}

TEST(CCircleSearchGrid, CellCountIsCeilingDivisionByTheStep)
{
    const CCircleSearchGrid grid(0, 0, 0, 0, 1, 1);
    const struct {
        int length, cells;
    } cases[] = {{9, 3}, {8, 2}, {0, 0}, {1, 1}, {4, 1}, {5, 2}, {-3, 0}, {-4, -1}, {-5, -1}};
    // Rounding up by 4: 9 gives 3 and 5 gives 2, while -3 gives 0, and -4 and -5 both give -1.
    for (const auto& t : cases) EXPECT_EQ(grid.CellCount(t.length), t.cells) << t.length;
}

TEST(CCircleSearchGrid, RefusesInvertedRanges)
{
    // Each inverted range throws: x, then y, then radius.
    EXPECT_THROW(CCircleSearchGrid(11, 10, 0, 0, 1, 1), ImageFilter::CImageFilterError);
    EXPECT_THROW(CCircleSearchGrid(0, 0, 5, 4, 1, 1), ImageFilter::CImageFilterError);
    EXPECT_THROW(CCircleSearchGrid(0, 0, 0, 0, 3, 2), ImageFilter::CImageFilterError);
    try {
        CCircleSearchGrid(11, 10, 0, 0, 1, 1);
    } catch (const ImageFilter::CImageFilterError& e) {
        EXPECT_STREQ(e.what(), "CAUSE");
    }

    // A range ending at the largest int neither wraps nor overflows.
    const int top = std::numeric_limits<int>::max();
    // The next centre, top + 3, would overflow, so only two xs are built.
    const CCircleSearchGrid edge(top - 5, top, 0, 0, top, top);
    EXPECT_EQ(edge.xs, (std::vector<std::int32_t>{top - 5, top - 1}));
    CCircleRecord c;
    // The cell centre, top - 1 + 2, is worked out in double, so it can exceed the largest int.
    edge.CandidateAt(c, 1);
    EXPECT_EQ(c.x, static_cast<double>(top) + 1.0);
}

TEST(CCircleSearchGrid, AngleTablesHoldFourDecimals)
{
    // Each entry is cos or sin of 0.2 * k rounded to four decimals, for k from 0 to 31.
    EXPECT_EQ(CCircleSearchGrid::cosTable[1], 0.9801);
    EXPECT_EQ(CCircleSearchGrid::sinTable[1], 0.1987);
    EXPECT_EQ(CCircleSearchGrid::cosTable[2], 0.9211);
    EXPECT_EQ(CCircleSearchGrid::sinTable[2], 0.3894);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(CCircleSearchGrid::cosTable[k], std::round(std::cos(0.2 * k) * 1e4) / 1e4) << k;
        EXPECT_EQ(CCircleSearchGrid::sinTable[k], std::round(std::sin(0.2 * k) * 1e4) / 1e4) << k;
    }
}
