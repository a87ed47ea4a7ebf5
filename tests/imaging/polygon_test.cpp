/*
 * Checks PolygonMeasures, which gives a contour's area, centroid and circularity through output
 * arguments. Closed contours are compared exactly with hand-worked values, including the table
 * length used for diagonal steps and the uncounted closing edge of an open list. Short or flat
 * contours must give zeros, and contours at the int32 limits must stay finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/math_constants.h"
#include "imaging/polygon.h"

using namespace Corvane;

namespace {

struct Measures {
    double area, cx, cy, circularity;
};

Measures Measure(const std::vector<Point2i>& points)
{
    // Sentinels of -1 show that every output was written.
    Measures m{-1, -1, -1, -1};
    PolygonMeasures(points, m.area, m.cx, m.cy, m.circularity);
    return m;
}

}  // namespace

TEST(PolygonMeasures, ClosedContours)
{
    const double diagonal = 1.414214;  // the table's length of a diagonal step
    const struct {
        const char* name;
        std::vector<Point2i> points;
        Measures expected;
    } cases[] = {
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {1, 0.5, 0.5, kPi / 4.0}},
        {"unit square, other way round", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {1, 0.5, 0.5, kPi / 4.0}},
        // Long edges take the exact square root: perimeter 30.
        {"rectangle", {{2, 3}, {12, 3}, {12, 8}, {2, 8}, {2, 3}}, {50, 7, 5.5, 4 * kPi * 50 / 900}},
        // Diagonal steps take the rounded table value, not sqrt(2).
        {"diamond", {{0, 1}, {1, 0}, {2, 1}, {1, 2}, {0, 1}}, {2, 1, 1, 4 * kPi * 2 / std::pow(4 * diagonal, 2)}},
        // Not closed by the caller: the edge back to the start is not counted (perimeter 7, not 8).
        {"open list", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}, {4, 1, 1, 4 * kPi * 4 / 49}},
    };
    // Rectangle: area 10 * 5 = 50, centroid (7, 5.5), perimeter 30, circularity 4 * pi * 50 /
    // 30^2.
    for (const auto& t : cases) {
        const Measures m = Measure(t.points);
        EXPECT_DOUBLE_EQ(m.area, t.expected.area) << t.name;
        EXPECT_DOUBLE_EQ(m.cx, t.expected.cx) << t.name;
        EXPECT_DOUBLE_EQ(m.cy, t.expected.cy) << t.name;
        EXPECT_DOUBLE_EQ(m.circularity, t.expected.circularity) << t.name;
    }
}

TEST(PolygonMeasures, ShortOrFlatContoursGiveZeros)
{
    const struct {
        const char* name;
        std::vector<Point2i> points;
    } cases[] = {
        {"empty", {}},
        {"four points", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
        {"back and forth", {{0, 0}, {3, 3}, {6, 6}, {3, 3}, {0, 0}}},
    };
    for (const auto& t : cases) {
        const Measures m = Measure(t.points);
        EXPECT_EQ(m.area, 0.0) << t.name;
        EXPECT_EQ(m.cx, 0.0) << t.name;
        EXPECT_EQ(m.cy, 0.0) << t.name;
        EXPECT_EQ(m.circularity, 0.0) << t.name;
    }
}

TEST(PolygonMeasures, ExtremeCoordinatesStayDefined)
{
    const std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    const std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    // The side of this square, 2^32 - 1, does not fit in int32_t, yet area and circularity must
    // come out as for any square.
    const Measures m = Measure({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}});
    EXPECT_TRUE(std::isfinite(m.area));
    const double side = std::pow(2.0, 32) - 1.0;
    // The area is near 1.8e19, so it is compared as a ratio.
    EXPECT_NEAR(m.area / (side * side), 1.0, 1e-12);
    EXPECT_NEAR(m.circularity, kPi / 4.0, 1e-9);
}
