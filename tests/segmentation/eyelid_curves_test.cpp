#include <gtest/gtest.h>

#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/eyelid_curves.h"

using namespace Corvane;

namespace {

struct LineCase {
    const char* name;
    CCurveCoefficients curve;
    Point2d p, q;  // two points of the line
    std::vector<Point2d> expected;
};

}  // namespace

TEST(IntersectParabolaLine, CrossingsInOrder)
{
    const LineCase cases[] = {
        {"y=x^2 vs y=1", {1, 0, 0}, {-5, 1}, {5, 1}, {{1, 1}, {-1, 1}}},
        {"y=x^2 vs y=0 touches", {1, 0, 0}, {-5, 0}, {5, 0}, {{0, 0}}},
        {"y=x^2 vs y=-1 misses", {1, 0, 0}, {-5, -1}, {5, -1}, {}},
        {"vertical x=2", {1, 0, 0}, {2, -3}, {2, 7}, {{2, 4}}},
        {"sloped y=x+2", {1, 0, 0}, {0, 2}, {1, 3}, {{2, 4}, {-1, 1}}},
        // A flat curve is the straight line y = b x + c: one crossing, or none when parallel.
        {"flat y=2x+1 vs y=-x+4", {0, 2, 1}, {0, 4}, {1, 3}, {{1, 3}}},
        {"flat parallel", {0, 1, 0}, {0, 5}, {1, 6}, {}},
        {"flat y=7 vs vertical x=3", {0, 0, 7}, {3, 0}, {3, 1}, {{3, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = IntersectParabolaLine(c.curve, CLine2D::FromPoints(c.p, c.q));
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-9);
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-9);
        }
    }
}

TEST(CLine2D, DegenerateLinesAreRefused)
{
    EXPECT_THROW(CLine2D::FromPoints({3, 4}, {3, 4}), Utils::CUtilsError);
    const CLine2D vertical = CLine2D::FromPoints({2, 0}, {2, 5});
    EXPECT_THROW(vertical.Slope(), Utils::CUtilsError);
    EXPECT_THROW(vertical.Intercept(), Utils::CUtilsError);
    EXPECT_THROW(CLine2D().Slope(), Utils::CUtilsError);
    EXPECT_THROW(IntersectParabolaLine({1, 0, 0}, CLine2D()), Utils::CUtilsError);

    const CLine2D line = CLine2D::FromPoints({0, 1}, {2, 5});  // y = 2x + 1
    EXPECT_DOUBLE_EQ(line.Slope(), 2.0);
    EXPECT_DOUBLE_EQ(line.Intercept(), 1.0);
}

TEST(IntersectParabolaSegment, NearlyVerticalSegmentIsCut)
{
    // Strip columns pointing straight up or down give segments whose x ends differ only by rounding.
    const CUpperEyelidCurve curve(CCurveCoefficients{0.001, 0.0, 150.0});  // y = 0.001 x^2 + 150
    Point2d out{};
    const Point2d p{320.0, 100.0}, q{320.0 + 1e-13, 300.0};
    ASSERT_TRUE(IntersectParabolaSegment(curve, out, p, q));
    EXPECT_NEAR(out.x, 320.0, 1e-9);
    EXPECT_NEAR(out.y, 0.001 * 320.0 * 320.0 + 150.0, 1e-6);
}

TEST(IntersectParabolaSegment, EndPointsCountAndMissesDoNot)
{
    const CUpperEyelidCurve curve(CCurveCoefficients{1, 0, 0});
    Point2d out{-99, -99};
    // The segment ends exactly on the curve at (1, 1).
    EXPECT_TRUE(IntersectParabolaSegment(curve, out, {3, 1}, {1, 1}));
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 1.0);
    // The same line, but the segment stops short of both crossings.
    out = {-99, -99};
    EXPECT_FALSE(IntersectParabolaSegment(curve, out, {3, 1}, {1.5, 1}));
    EXPECT_DOUBLE_EQ(out.x, -99.0);
    // The first crossing (x = 1) lies outside; the second (x = -1) inside.
    EXPECT_TRUE(IntersectParabolaSegment(curve, out, {-3, 1}, {0, 1}));
    EXPECT_DOUBLE_EQ(out.x, -1.0);
    EXPECT_THROW(IntersectParabolaSegment(curve, out, {0, 1}, {0, 1}), Utils::CUtilsError);
}

TEST(EyelidCurves, SideTestsAreStrict)
{
    const CCurveCoefficients c{0.0, 0.0, 10.0};  // y = 10
    const CUpperEyelidCurve upper(c);
    const CLowerEyelidCurve lower(c);
    const CEyelidCurve& asUpper = upper;
    const CEyelidCurve& asLower = lower;
    EXPECT_TRUE(asUpper.SideTest({0, 9}, {5, 2}));
    EXPECT_FALSE(asUpper.SideTest({0, 9}, {5, 10}));  // on the curve is not covered
    EXPECT_FALSE(asUpper.SideTest({0, 11}, {5, 2}));
    EXPECT_TRUE(asLower.SideTest({0, 11}, {5, 30}));
    EXPECT_FALSE(asLower.SideTest({0, 10}, {5, 30}));
}
