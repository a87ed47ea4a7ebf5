#include <gtest/gtest.h>

#include <cmath>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/circle_voting.h"

using namespace Corvane;

TEST(SelectHoughCircle, LowerMedianOfTheTopThreeVoteLevels)
{
    // One centre cell per radius, radii 20..30: vote index i is radius 20 + i.
    CCircleSearchGrid grid(100, 100, 50, 50, 20, 30);
    ASSERT_EQ(grid.cellsPerRadius, 1);
    grid.votes.assign(11, 0);
    grid.votes[0] = 5;   // r 20: key 40
    grid.votes[1] = 4;   // r 21: key 37
    grid.votes[10] = 4;  // r 30: key 46
    grid.votes[2] = 3;   // r 22: key 34
    grid.votes[3] = 2;   // r 23: below v - 2, not collected
    CCircleRecord circle{9, 9, 9};
    SelectHoughCircle(grid, circle);
    EXPECT_EQ(circle.r, 21.0);  // keys 34, 37, 40, 46: the second
    EXPECT_EQ(circle.x, 102.0);
    EXPECT_EQ(circle.y, 52.0);

    grid.votes.assign(11, 0);
    SelectHoughCircle(grid, circle);
    EXPECT_EQ(circle.r, 0.0);
    EXPECT_EQ(circle.x, 0.0);
}

TEST(CollectVotesAtLevel, FirstCircleOfAKeyStays)
{
    CCircleSearchGrid grid(0, 8, 0, 0, 10, 11);  // three centres per radius
    grid.votes = {0, 3, 3, 0, 0, 3};            // r 10 at x 4 and 8, r 11 at x 8
    CHoughCircleMap map;
    CollectVotesAtLevel(grid, map, 3);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(22).x, 6.0);  // x 4 + step / 2, the first of the two with key 22
    EXPECT_EQ(map.at(23).r, 11.0);
    CollectVotesAtLevel(grid, map, 0);
    EXPECT_EQ(map.size(), 2u);
}

TEST(HoughVoteEdges, RingVotesForItsRadius)
{
    vigra::BImage edges(100, 100, vigra::UInt8(0));
    for (int a = 0; a < 360; ++a) {
        const double t = a * kPi / 180.0;
        edges(static_cast<int>(std::lround(50 + 20 * std::cos(t))), static_cast<int>(std::lround(48 + 20 * std::sin(t)))) = 255;
    }
    CCircleSearchGrid grid(30, 70, 30, 70, 15, 25);
    HoughVoteEdges(grid, edges);
    ASSERT_EQ(grid.votes.size(), 11u * 121u);
    CCircleRecord circle;
    SelectHoughCircle(grid, circle);
    EXPECT_EQ(circle.r, 20.0);
    // The cell index rounds up and the candidate sits in the middle of its cell: up to 6 px beyond.
    EXPECT_GE(circle.x, 50.0);
    EXPECT_LE(circle.x, 56.0);
    EXPECT_GE(circle.y, 48.0);
    EXPECT_LE(circle.y, 54.0);

    CCircleSearchGrid unsized(0, 10, 0, 10, 1, 2);
    EXPECT_THROW(HoughAccumulateCircles(unsized, 5, 5), Segmentation::CSegmentationError);
}
