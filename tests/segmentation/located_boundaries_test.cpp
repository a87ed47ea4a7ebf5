/*
 * Tests the steps that turn a pupil circle into an iris boundary: choosing plausible right and
 * left iris radii, recentring when the two sides disagree, keeping the iris inside the image,
 * blending the two radii into a 512-column profile, and the CCircleFinder methods that collect
 * pupil boundary points, refit side sectors and pair pupil with iris boundaries. Index 0 of points
 * and profiles lies on the +x side and index 256 on the −x side, which is why those indices are
 * checked against right and left edges. Default synthetic eyes put the pupil (radius 42) and the
 * iris (radius 125) at (320, 240).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/ray_sampler.h"
#include "segmentation/circle_finder.h"
#include "segmentation/located_boundaries.h"
#include "segmentation/limbus_search.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// Builds a 512-by-256 image filled with 0 and lets CRaySampler fill it with rays cast from (cx,
// cy).
GrayImagePtr PolarAround(const GRAY_IMAGE& image, int cx, int cy)
{
    GrayImagePtr polar = ToGrayImage(GreyImage(512, 256, 0));
    CRaySampler(Point2d{static_cast<double>(cx), static_cast<double>(cy)}).SampleImage(polar.get(), &image);
    return polar;
}

}  // namespace

// The rows show 13 and 200 both accepted and 12 and 201 rejected; a rejected or zero side takes
// the other side's radius, as (201, 13) gives 13 on both. When neither side qualifies the call
// returns false and the outputs read −1.
TEST(LocatedBoundaries, SideRadiusChoice)
{
    const struct {
        int a, b;
        bool ok;
        int right, left;
    } cases[] = {
        {12, 150, true, 150, 150}, {150, 12, true, 150, 150}, {0, 0, false, -1, -1},  {12, 201, false, -1, -1},
        {13, 200, true, 13, 200},  {100, 120, true, 100, 120}, {201, 13, true, 13, 13}, {100, 0, true, 100, 100},
    };
    for (const auto& c : cases) {
        int right = -1, left = -1;
        EXPECT_EQ(ChooseIrisSideRadii(c.a, c.b, right, left), c.ok) << c.a << "," << c.b;
        EXPECT_EQ(right, c.right) << c.a << "," << c.b;
        EXPECT_EQ(left, c.left) << c.a << "," << c.b;
    }
}

TEST(LocatedBoundaries, RecentringWhenTheSidesDisagree)
{
    // A 6 px difference between the sides triggers recentring in either order; 5 px does not.
    EXPECT_TRUE(NeedsRecentring(100, 106));
    EXPECT_TRUE(NeedsRecentring(106, 100));
    EXPECT_FALSE(NeedsRecentring(100, 105));
    EXPECT_FALSE(NeedsRecentring(105, 100));

    const struct {
        int cx, right, left, expected;
    } centres[] = {
        {300, 100, 106, 298},  // left edge 195, half of 205 rounds up to 103
        {300, 100, 110, 296},  // half of 209
        {300, 110, 100, 306},  // half of 211
        {10, 20, 50, -4},      // a left edge off the image
    };
    // The last row shows a negative centre is returned as it is.
    for (const auto& c : centres) EXPECT_EQ(RecentredCentreX(c.cx, c.right, c.left), c.expected) << c.cx;

    const struct {
        int a, b, right, left;
    } merged[] = {{0, 0, 100, 106}, {0, 90, 90, 90}, {80, 0, 80, 80}, {80, 90, 80, 90}, {300, 5, 300, 5}};
    // Starting from 100 and 106, two zeros keep the old radii, one zero gives both sides the other
    // new value, and two nonzero values replace both sides as they are, even 300 and 5.
    for (const auto& m : merged) {
        int right = 100, left = 106;
        MergeRecentredRadii(m.a, m.b, right, left);
        EXPECT_EQ(right, m.right) << m.a << "," << m.b;
        EXPECT_EQ(left, m.left) << m.a << "," << m.b;
    }
}

TEST(LocatedBoundaries, IrisKeptInsideTheImage)
{
    const struct {
        int cx, right, left, expectedRight, expectedLeft;
    } cases[] = {
        {100, 50, 120, 50, 50},    // left edge off the image: the right radius on both sides
        {100, 50, 100, 50, 100},   // left edge exactly at 0 stays
        {600, 60, 100, 100, 100},  // right edge beyond 640: the left radius on both sides
        {600, 40, 50, 40, 50},     // right edge exactly at 640 stays
        {50, 700, 60, 700, 700},   // both off: the left side takes the right radius
    };
    // An edge exactly at 0 or at the width 640 counts as inside; only an edge past it makes that
    // side take the other side's radius.
    for (const auto& c : cases) {
        int right = c.right, left = c.left;
        KeepIrisInsideImage(c.cx, 640, right, left);
        EXPECT_EQ(right, c.expectedRight) << c.cx << " " << c.right << " " << c.left;
        EXPECT_EQ(left, c.expectedLeft) << c.cx << " " << c.right << " " << c.left;
    }
}

TEST(LocatedBoundaries, RadiusProfileJoinsTheSides)
{
    // Columns 492–511 and 0–59 hold the first radius, 196–275 the second, and the columns between
    // change linearly, reaching the midpoint 167 at columns 127 and 383.
    const auto profile = IrisRadiusProfile512(100, 235);
    const struct {
        int column, radius;
    } rows[] = {{0, 100}, {59, 100}, {60, 100}, {127, 167}, {195, 235}, {196, 235}, {275, 235},
                {276, 235}, {383, 167}, {491, 100}, {492, 100}, {511, 100}};
    for (const auto& r : rows) EXPECT_EQ(profile[static_cast<std::size_t>(r.column)], r.radius) << r.column;
    // Falling transitions truncate towards zero.
    EXPECT_EQ(IrisRadiusProfile512(100, 90)[61], 99);
    EXPECT_EQ(IrisRadiusProfile512(90, 100)[277], 99);
}

TEST(LocatedBoundaries, ContourFrame)
{
    const struct {
        double x, y;
        bool inside;
    } cases[] = {
        {1277.9, 240, true}, {1278, 240, false}, {-638.9, 240, true}, {-639, 240, false},
        {320, 957.5, true},  {320, 958, false},  {320, -478.5, true}, {320, -479, false},
    };
    // Limits are exclusive at x = −639 and 1278, y = −479 and 958; the first point (320, 240) is
    // always inside, so each case tests only the second point.
    for (const auto& c : cases) {
        CPointArray points;
        points.points = {{320, 240}, {c.x, c.y}};
        EXPECT_EQ(IrisContourWithinFrame(points), c.inside) << c.x << "," << c.y;
    }
}

TEST(LocatedBoundaries, RadiiOfTheSyntheticIris)
{
    const GrayImagePtr eye = ToGrayImage(MakeSyntheticEye(SyntheticEyeParams{}));
    const GrayImagePtr polar = PolarAround(*eye, 320, 240);
    CCircleFinder finder;
    std::pair<int, int> radii;
    // Sampled around the true centre, each side's radius lands within 4 px of the drawn 125.
    finder.FindRadiiInPolar(radii, *polar, CRadiusSearchLimits{13, 200, 60}, CIntCircle{320, 240, 42});
    EXPECT_NEAR(radii.first, 125, 4);
    EXPECT_NEAR(radii.second, 125, 4);

    // A uniform polar image has no boundary.
    const GrayImagePtr flat = ToGrayImage(GreyImage(512, 256, 90));
    // The result is (0, 0), the same pair ChooseIrisSideRadii rejects.
    finder.FindRadiiInPolar(radii, *flat, CRadiusSearchLimits{13, 200, 60}, CIntCircle{320, 240, 42});
    EXPECT_EQ(radii, std::make_pair(0, 0));

    // A polar image only 256 columns wide is refused with an exception.
    const GrayImagePtr narrow = ToGrayImage(GreyImage(256, 256, 90));
    EXPECT_THROW(finder.FindRadiiInPolar(radii, *narrow, CRadiusSearchLimits{}, CIntCircle{320, 240, 42}),
                 Segmentation::CSegmentationError);
}

TEST(LocatedBoundaries, RadiusProfileOfAnOffCentrePupil)
{
    // Pupil 20 px left of the iris centre: the sides differ, the search runs again around the middle.
    SyntheticEyeParams params;
    params.pupilOffsetX = -20;
    const GrayImagePtr eye = ToGrayImage(MakeSyntheticEye(params));
    const GrayImagePtr polar = PolarAround(*eye, 300, 240);
    CCircleFinder finder;
    CPointArray iris;
    CIntCircle irisCircle;
    // Sampling around the pupil at x = 300 gives unequal sides; after recentring the iris circle
    // should return to about x = 320 with y unchanged, and points 0 and 256 sit near 445 and 195.
    ASSERT_TRUE(finder.BuildRadiusProfile512(*eye, *polar, CIntCircle{300, 240, 42}, iris, irisCircle));
    ASSERT_EQ(iris.size(), 512u);
    EXPECT_NEAR(irisCircle.x, 320, 4);
    EXPECT_EQ(irisCircle.y, 240);
    EXPECT_NEAR(iris.points[0].x, 320 + 125, 5);
    EXPECT_NEAR(iris.points[256].x, 320 - 125, 5);
}

namespace {

// Point k lies at angle 2π·k/n, so boundaries of lengths other than 512 can be built for the size
// checks.
CPointArray CirclePoints(double cx, double cy, double r, int n)
{
    CPointArray points;
    for (int k = 0; k < n; ++k)
        points.points.push_back({cx + r * std::cos(2 * kPi * k / n), cy + r * std::sin(2 * kPi * k / n)});
    return points;
}

}  // namespace

TEST(LocatedBoundaries, PupilBoundaryOnlyAboveTwentyTimesTheRatio)
{
    SyntheticEyeParams params;
    params.pupilRadius = 25;
    params.highlights.clear();
    const GrayImagePtr eye = ToGrayImage(MakeSyntheticEye(params));
    CCircleFinder finder;
    // With radiusRatio 0.5 the circle radius must exceed 20 × 0.5 = 10: radius 10 returns no
    // points and empties the 7 passed in, radius 11 gives 512.
    finder.radiusRatio = 0.5;
    CFourierContour contour;
    CPointArray points = CirclePoints(0, 0, 1, 7);
    finder.CollectBoundaryPoints(contour, points, eye.get(), CIntCircle{320, 240, 10});
    EXPECT_TRUE(points.empty());

    finder.CollectBoundaryPoints(contour, points, eye.get(), CIntCircle{320, 240, 11});
    ASSERT_EQ(points.size(), 512u);
    // The contour lies on the pupil edge; the points are shifted left by one pixel.
    const double r0 = contour.FindHarmonic(0);
    EXPECT_NEAR(r0, 25, 2);
    EXPECT_NEAR(points.points[0].x, 320 + r0 - 1.0, 2.5);
    EXPECT_NEAR(points.points[128].y, 240 + r0, 2.5);
}

TEST(LocatedBoundaries, PupilBoundaryRefusesBadInput)
{
    const GrayImagePtr eye = ToGrayImage(MakeSyntheticEye(SyntheticEyeParams{}));
    const GrayImagePtr tall = ToGrayImage(GreyImage(640, 481, 100));
    CCircleFinder finder;
    CFourierContour contour;
    CPointArray points;
    // Throws for a null image, a 481-row image, and circles centred at x = 0, y = 480 or x = 640.
    EXPECT_THROW(finder.CollectBoundaryPoints(contour, points, nullptr, CIntCircle{320, 240, 40}),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(finder.CollectBoundaryPoints(contour, points, tall.get(), CIntCircle{320, 240, 40}),
                 Segmentation::CSegmentationError);
    for (const CIntCircle& c : {CIntCircle{0, 240, 40}, CIntCircle{320, 480, 40}, CIntCircle{640, 240, 40}})
        EXPECT_THROW(finder.CollectBoundaryPoints(contour, points, eye.get(), c), Segmentation::CSegmentationError);
    const GrayImagePtr narrow = ToGrayImage(GreyImage(256, 256, 90));
    // A 256-column polar strip is refused with CSegmentationError, unlike the flat strip below,
    // whose failure arrives as an int.
    EXPECT_THROW(finder.SearchPolarEdgePoints({20, 0}, points, contour, CIntCircle{320, 240, 40}, *narrow, 1.0),
                 Segmentation::CSegmentationError);
    // A flat strip has no step: the refinement's failure passes through.
    const GrayImagePtr flat = ToGrayImage(GreyImage(512, 256, 90));
    EXPECT_THROW(finder.SearchPolarEdgePoints({20, 0}, points, contour, CIntCircle{320, 240, 40}, *flat, 1.0), int);
}

TEST(LocatedBoundaries, SideRefit)
{
    CCircleFinder finder;
    CPointArray iris = CirclePoints(320, 240, 100, 512);
    // A clean radius-100 circle refits successfully; afterwards every 64th point, covering sides,
    // top and bottom, stays within 2 px of that radius.
    ASSERT_TRUE(finder.RefitSideSectors(iris, CIntCircle{320, 240, 0}));
    ASSERT_EQ(iris.size(), 512u);
    // The side points are truncated; top and bottom are extrapolated from the sides.
    for (std::size_t k = 0; k < 512; k += 64)
        EXPECT_NEAR(std::hypot(iris.points[k].x - 320, iris.points[k].y - 240), 100, 2.0) << k;

    // Every side point on the centre: the fit fails, the points are emptied.
    CPointArray collapsed;
    collapsed.points.assign(512, Point2d{320, 240});
    EXPECT_FALSE(finder.RefitSideSectors(collapsed, CIntCircle{320, 240, 0}));
    EXPECT_TRUE(collapsed.empty());

    CPointArray shorter = CirclePoints(320, 240, 100, 511);
    // A 511-point contour throws instead of returning false.
    EXPECT_THROW(finder.RefitSideSectors(shorter, CIntCircle{320, 240, 0}), Segmentation::CSegmentationError);
}

TEST(LocatedBoundaries, PairsNeedTwoFullBoundaries)
{
    const GrayImagePtr eye = ToGrayImage(MakeSyntheticEye(SyntheticEyeParams{}));
    CCircleFinder finder;
    std::vector<CPupilIrisPair> pairs;
    // An empty candidate list gives false.
    EXPECT_FALSE(finder.BuildBoundaryPairs(eye.get(), {}, pairs));

    // Builds a candidate with a fixed pupil circle and glint, varying only the number of pupil
    // points.
    const auto candidate = [](int pupilPoints) {
        CEvaluatedCandidate c;
        c.pupil = CBoundaryRecord(CCircleRecord{320.4, 239.6, 42.2}, CirclePoints(320, 240, 42, pupilPoints));
        c.glint = CCircleRecord{330, 228, 5};
        return c;
    };
    // Of the three candidates, only the one whose pupil has exactly 512 points yields a pair.
    ASSERT_TRUE(finder.BuildBoundaryPairs(eye.get(), {candidate(511), candidate(512), candidate(513)}, pairs));
    ASSERT_EQ(pairs.size(), 1u);
    const CPupilIrisPair& pair = pairs[0];
    EXPECT_EQ(pair.pupil.points.size(), 512u);
    EXPECT_EQ(pair.iris.points.size(), 512u);
    // The pupil circle comes back rounded.
    EXPECT_EQ(pair.pupil.circle.x, 320);
    EXPECT_EQ(pair.pupil.circle.y, 240);
    EXPECT_EQ(pair.pupil.circle.r, 42);
    EXPECT_NEAR(pair.iris.circle.x, 320, 3);
    EXPECT_EQ(pair.iris.circle.y, 240);
    EXPECT_NEAR(pair.iris.circle.r, 125, 4);

    // An image without an iris gives no pair.
    std::vector<CPupilIrisPair> none;
    const GrayImagePtr flat = ToGrayImage(GreyImage(640, 480, 90));
    // A flat image gives false and adds nothing to the output vector.
    EXPECT_FALSE(finder.BuildBoundaryPairs(flat.get(), {candidate(512)}, none));
    EXPECT_TRUE(none.empty());
}
