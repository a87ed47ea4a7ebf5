/*
 * Checks the contour measures against shapes whose answers can be worked by hand: the area,
 * centroid and circularity of polygons, the angular coverage of points round a centre in
 * ten-degree sectors, the RMS radial error against a circle, and a stable descending index sort.
 * The error cases are tested too: too few points, non-finite input, mismatched image sizes and
 * null coordinate arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/contour_measures.h"

using namespace Corvane;

namespace {

// Builds a CPointArray from a brace list so that test polygons can be written inline.
CPointArray Points(std::initializer_list<Point2d> pts)
{
    CPointArray a;
    a.points.assign(pts);
    return a;
}

}  // namespace

TEST(ShapeMeasure, UnitSquareWithSixPoints)
{
    // The two extra midpoints lie on the square's edges, so area 1 and perimeter 4 are unchanged,
    // and 4πA/P² = 4π/16 = π/4.
    const CPointArray square = Points({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}});
    Point2d centroid{-1, -1};
    double area = 0, circularity = 0;
    ShapeMeasure(square, centroid, area, circularity);
    EXPECT_DOUBLE_EQ(area, 1.0);
    EXPECT_DOUBLE_EQ(circularity, kPi / 4.0);
    EXPECT_DOUBLE_EQ(centroid.x, 0.5);
    EXPECT_DOUBLE_EQ(centroid.y, 0.5);

    // The same square as integer points, scaled by 2, walked the other way round.
    const CIntPointList ints = {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 0}, {1, 0}};
    // The walk is clockwise where the first was anticlockwise, yet the area comes out positive:
    // orientation does not change the sign.
    ContourPolygonStats(ints, centroid, area, circularity);
    EXPECT_DOUBLE_EQ(area, 4.0);
    EXPECT_DOUBLE_EQ(centroid.x, 1.0);
    EXPECT_DOUBLE_EQ(centroid.y, 1.0);
}

TEST(ShapeMeasure, FewPointsRaiseAndFlatPolygonsKeepTheCentroid)
{
    Point2d centroid{7, 8};
    double area = 5, circularity = 5;
    // Five points are refused with CUtilsError while the six-point polygons below are measured.
    EXPECT_THROW(ShapeMeasure(Points({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}}), centroid, area, circularity),
                 Utils::CUtilsError);
    // The points go out and back along y = 0, so the enclosed area is zero; the centroid arguments
    // are left as passed in (7, 8) rather than divided by that zero area.
    ShapeMeasure(Points({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}}), centroid, area, circularity);
    EXPECT_EQ(area, 0.0);
    EXPECT_EQ(circularity, 0.0);
    EXPECT_EQ(centroid.x, 7.0);
    EXPECT_EQ(centroid.y, 8.0);
}

TEST(AngularCoverageDegrees, CountsTenDegreeSectors)
{
    // Places one point in the middle of each ten-degree step (a + 5), on radius 50 about (100,
    // 100), so each point lands in its own sector; ring(0, 360) gives 36 points and 360 degrees.
    auto ring = [](int fromDeg, int toDeg) {
        CIntPointList pts;
        for (int a = fromDeg; a < toDeg; a += 10) {
            const double t = (a + 5) * kPi / 180.0;
            pts.push_back({static_cast<int>(std::lround(100 + 50 * std::cos(t))),
                           static_cast<int>(std::lround(100 + 50 * std::sin(t)))});
        }
        return pts;
    };
    // Image y grows downward, so the angles 0 to 180 lie below the centre.
    const struct { const char* name; CIntPointList points; int degrees; } cases[] = {
        {"all round", ring(0, 360), 360},
        {"lower half of the image (+y)", ring(0, 180), 180},
        {"one point", {{150, 100}}, 10},
        {"empty", {}, 0},
        {"straight left and straight right", {{40, 100}, {160, 100}}, 20},
    };
    for (const auto& c : cases) EXPECT_EQ(AngularCoverageDegrees(c.points, Point2i{100, 100}), c.degrees) << c.name;
    // Straight to the left (180 degrees) falls in sector 0, together with -179.
    EXPECT_EQ(AngularCoverageDegrees(CIntPointList{{0, 100}, {0, 99}}, Point2d{100, 100}), 10);
    EXPECT_EQ(AngularCoverageDegrees(CPointArray(CIntPointList{{0, 100}}), Point2d{100, 100}), 10);
    // Non-finite input is refused: an infinite offset would still give an angle (and a made-up sector).
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN centre is refused even though a NaN angle would simply match no sector.
    EXPECT_THROW(AngularCoverageDegrees(CIntPointList{{0, 0}}, Point2d{std::nan(""), 0}),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(AngularCoverageDegrees(CIntPointList{{0, 0}}, Point2d{inf, 0}), Segmentation::CSegmentationError);
    EXPECT_THROW(AngularCoverageDegrees(CIntPointList{}, Point2d{0, -inf}), Segmentation::CSegmentationError);
    CPointArray farAway;
    farAway.points = {{inf, inf}};
    EXPECT_THROW(AngularCoverageDegrees(farAway, Point2d{0, 0}), Segmentation::CSegmentationError);
}

TEST(CircleResidual, RootMeanSquareRadialError)
{
    // Against radius 4 the errors are -1, 1, 1 and 0, so the mean square is 3 / 4 and the result
    // is sqrt(0.75).
    const CIntPointList pts = {{13, 10}, {10, 15}, {5, 10}, {10, 6}};  // distances 3, 5, 5, 4 from (10, 10)
    EXPECT_DOUBLE_EQ(CircleResidual(pts, CCircleRecord{10, 10, 4}), std::sqrt((1 + 1 + 1 + 0) / 4.0));
    EXPECT_DOUBLE_EQ(CircleResidual(CPointArray(pts), CCircleRecord{10, 10, 4}), std::sqrt(0.75));
    // With no points the mean is 0 / 0, and NaN is returned instead of an exception.
    EXPECT_TRUE(std::isnan(CircleResidual(CIntPointList{}, CCircleRecord{0, 0, 1})));
}

TEST(SortIndicesByValue, StableDescendingAndTerminatesOnEqualValues)
{
    const std::vector<double> values = {3, 9, 3, 1, 9, 3};
    std::vector<int> idx = {0, 1, 2, 3, 4, 5};
    // Descending by value with ties in their incoming order: the 9s at 1 and 4, then the 3s at 0,
    // 2 and 5, then the 1 at 3.
    SortIndicesByValue(values, idx.begin(), idx.end());
    EXPECT_EQ(idx, (std::vector<int>{1, 4, 0, 2, 5, 3}));

    // 5000 equal values must come back in their original order, and the call must finish.
    const std::vector<double> equal(5000, 2.0);
    std::vector<int> all(5000);
    std::iota(all.begin(), all.end(), 0);
    std::vector<int> expected = all;
    SortIndicesByValue(equal, all.begin(), all.end());
    EXPECT_EQ(all, expected);

    std::vector<int> part = {5, 3, 0};  // a sub-range of indices is fine too
    // Only {3, 0} is sorted: value 3 at index 0 goes before value 1 at index 3, and the leading 5
    // is left alone.
    SortIndicesByValue(values, part.begin() + 1, part.end());
    EXPECT_EQ(part, (std::vector<int>{5, 0, 3}));
}

TEST(CopyImageChecked, RefusesDifferentSizes)
{
    // c holds as many pixels as a (six), yet its 2 x 3 shape is still refused.
    vigra::BImage a(3, 2, vigra::UInt8(4)), b(3, 2, vigra::UInt8(0)), c(2, 3);
    CopyImageChecked(a, b);
    EXPECT_EQ(b(2, 1), 4);
    EXPECT_THROW(CopyImageChecked(a, c), ImageFilter::CImageFilterError);
}

TEST(CPointArray, FromTwoIntegerArrays)
{
    const int xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
    const CPointArray a(xs, ys, 3);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.points[2].x, 3.0);
    EXPECT_EQ(a.points[2].y, 6.0);
    EXPECT_THROW(CPointArray(nullptr, ys, 3), Utils::CUtilsError);
    // A null array is refused even with a count of zero.
    EXPECT_THROW(CPointArray(xs, nullptr, 0), Utils::CUtilsError);
}
