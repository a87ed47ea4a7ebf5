/*
 * Checks contour tracing and filtering on synthetic images: TraceContoursAtLevel must give exactly
 * what TraceContours gives on a thresholded copy, across sizes, levels and repeated use of one
 * workspace. TraceOuterContours is checked on discs, rings, thin chains and border pixels, and
 * AcceptContour on each limit at its exact edge. The helpers paint discs (Disc), build seeded
 * noisy grey scenes (GreyScene), threshold with a >= comparison (AtLeast), relax every filter
 * limit (Loose) and compare shape lists field by field (ExpectSameShapes).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/math_constants.h"
#include "imaging/polygon.h"
#include "segmentation/contour_measures.h"
#include "segmentation/contour_tracing.h"

using namespace Corvane;

namespace {

// An all-zero image of the given size.
vigra::BImage Blank(int w, int h) { return vigra::BImage(w, h, vigra::UInt8(0)); }

// Sets every pixel within distance r of (cx, cy), boundary included, to value; a second call with
// value 0 cuts a hole and leaves a ring.
void Disc(vigra::BImage& image, double cx, double cy, double r, vigra::UInt8 value = 1)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::hypot(x - cx, y - cy) <= r) image(x, y) = value;
}

// Generous limits: everything that traces and fits is accepted.
CContourFilterParams Loose()
{
    // A negative minimum circularity admits any shape. A small-circle radius of 0 means no fit
    // counts as small, because the small-circle test further down only applies below that radius.
    CContourFilterParams p;
    p.SetMinCircularity(-1.0);
    p.SetRadiusRange(0.5, 1000.0);
    p.SetMaxResidual(100.0);
    p.SetSmallCircleLimits(0.0, 100.0);
    p.SetMinPoints(1);
    return p;
}

// Grey discs, rings and streaks of several strengths on weak noise: thresholds at different levels
// give different contours.
vigra::BImage GreyScene(int w, int h, unsigned seed)
{
    // A fixed seed makes each scene the same on every run, so both traces in a test see identical
    // pixels.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(0, 40), grey(50, 255), coordinate(0, std::max(w, h)), radius(1, 12);
    vigra::BImage image(w, h);
    for (auto& p : image) p = static_cast<vigra::UInt8>(noise(random));
    for (int i = 0; i < 12; ++i) {
        // The coordinates run up to max(w, h) and are reduced modulo w or h, so every centre lies
        // inside the image.
        const double cx = coordinate(random) % w, cy = coordinate(random) % h, r = radius(random);
        Disc(image, cx, cy, r, static_cast<vigra::UInt8>(grey(random)));
        // Every third disc gets a core drawn from the noise range, turning it into a ring whose
        // hole is darker than most thresholds.
        if (i % 3 == 0) Disc(image, cx, cy, r / 2, static_cast<vigra::UInt8>(noise(random)));
    }
    return image;
}

vigra::BImage AtLeast(const vigra::BImage& image, int level)
{
    // The reference binary image: 1 where the grey value is at least level, so level 0 marks every
    // pixel.
    vigra::BImage binary(image.width(), image.height());
    std::transform(image.begin(), image.end(), binary.begin(),
                   [level](vigra::UInt8 v) { return static_cast<vigra::UInt8>(v >= level ? 1 : 0); });
    return binary;
}

void ExpectSameShapes(const std::vector<CBoundaryShape>& a, const std::vector<CBoundaryShape>& b)
{
    // Shapes must match exactly and in the same order; the ASSERT on point counts stops the inner
    // loop before it can index past the shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].circle.x, b[i].circle.x);
        EXPECT_EQ(a[i].circle.y, b[i].circle.y);
        EXPECT_EQ(a[i].circle.r, b[i].circle.r);
        ASSERT_EQ(a[i].points.size(), b[i].points.size());
        for (std::size_t k = 0; k < a[i].points.size(); ++k) {
            EXPECT_EQ(a[i].points.points[k].x, b[i].points.points[k].x);
            EXPECT_EQ(a[i].points.points[k].y, b[i].points.points[k].y);
        }
    }
}

}  // namespace

TEST(TraceContoursAtLevel, EqualsTracingTheThresholdedImage)
{
    // The level is read from the grey image, with or without bounds tests (the border of the second
    // copy is cleared, which the tracer ignores anyway); one workspace serves every trace.
    CContourTraceWorkspace workspace;
    // The seed advances per size so that each size gets a different scene.
    unsigned seed = 1;
    // At 3 x 3 only the centre pixel lies inside the border the tracer skips.
    for (const auto& size : {std::pair<int, int>{3, 3}, {20, 7}, {64, 48}, {97, 61}}) {
        const vigra::BImage image = GreyScene(size.first, size.second, seed++);
        vigra::BImage cleared = image;
        // The chained assignments clear the top and bottom rows, and the next line clears the left
        // and right columns; the reference is still traced from the uncleared image, since the
        // border is ignored.
        for (int x = 0; x < cleared.width(); ++x) cleared(x, 0) = cleared(x, cleared.height() - 1) = 0;
        for (int y = 0; y < cleared.height(); ++y) cleared(0, y) = cleared(cleared.width() - 1, y) = 0;
        // 0 and 255 are the extremes: every pixel passes at 0, and only saturated pixels pass at
        // 255.
        for (const int level : {0, 1, 41, 120, 200, 255}) {
            SCOPED_TRACE(::testing::Message() << size.first << " x " << size.second << " at " << level);
            std::vector<CBoundaryShape> expected, atLevel, fast;
            TraceContours(Loose(), expected, AtLeast(image, level));
            // One workspace is shared across all sizes and levels, so its resizing and its stamp
            // reuse are both exercised.
            TraceContoursAtLevel(Loose(), atLevel, image, static_cast<std::uint8_t>(level), workspace);
            // The trailing true selects the path without bounds tests, which is why it is given
            // the copy with a cleared border.
            TraceContoursAtLevel(Loose(), fast, cleared, static_cast<std::uint8_t>(level), workspace, true);
            ExpectSameShapes(atLevel, expected);
            ExpectSameShapes(fast, expected);
        }
    }
}

TEST(TraceContoursAtLevel, WorkspaceServesMoreTracesThanItHasStamps)
{
    // The visited map is stamped per trace and cleared when the 255 stamps are used up.
    vigra::BImage image = GreyScene(50, 40, 9);
    // The border is cleared because every other trace below takes the path without bounds tests.
    for (int x = 0; x < image.width(); ++x) image(x, 0) = image(x, image.height() - 1) = 0;
    for (int y = 0; y < image.height(); ++y) image(0, y) = image(image.width() - 1, y) = 0;
    std::vector<CBoundaryShape> first;
    CContourTraceWorkspace workspace;
    TraceContoursAtLevel(Loose(), first, image, 60, workspace);
    ASSERT_FALSE(first.empty());
    // 600 traces use up the 255 stamps more than twice; results are compared on a sample early on
    // and on every trace after 250, once the map has been cleared at least once.
    for (int i = 0; i < 600; ++i) {
        std::vector<CBoundaryShape> again;
        TraceContoursAtLevel(Loose(), again, image, 60, workspace, i % 2 == 0);
        if (i % 97 == 0 || i > 250) ExpectSameShapes(again, first);
    }
    // A workspace sized for another image is resized, not read out of bounds.
    std::vector<CBoundaryShape> small;
    // The workspace was last sized for 50 x 40, and this 20 x 10 trace must still match the
    // reference.
    TraceContoursAtLevel(Loose(), small, GreyScene(20, 10, 3), 60, workspace);
    std::vector<CBoundaryShape> expected;
    TraceContours(Loose(), expected, AtLeast(GreyScene(20, 10, 3), 60));
    ExpectSameShapes(small, expected);
}

TEST(TraceContours, DiscRingAndChains)
{
    // Pairs a binary image with the number of raw contours TraceOuterContours should return for
    // it.
    struct Case {
        const char* name;
        vigra::BImage image;
        std::size_t contours;
    };
    std::vector<Case> cases;

    vigra::BImage disc = Blank(60, 50);
    Disc(disc, 30, 25, 10);
    cases.push_back({"filled disc", disc, 1});

    vigra::BImage ring = Blank(60, 50);
    Disc(ring, 30, 25, 12);
    Disc(ring, 30, 25, 6, 0);
    // The hole's edge is not returned as a second contour.
    cases.push_back({"ring: outer contour only", ring, 1});

    vigra::BImage single = Blank(20, 20);
    single(10, 10) = 1;
    // An isolated pixel, and the diagonal chains below, give no contour, while the horizontal
    // chain gives one.
    cases.push_back({"single pixel", single, 0});

    vigra::BImage diagonal = Blank(20, 20);
    for (int i = 3; i < 15; ++i) diagonal(i, i) = 1;
    cases.push_back({"diagonal chain touching corner to corner", diagonal, 0});

    vigra::BImage antiDiagonal = Blank(20, 20);
    for (int i = 3; i < 15; ++i) antiDiagonal(18 - i, i) = 1;
    cases.push_back({"anti-diagonal chain", antiDiagonal, 0});

    vigra::BImage line = Blank(20, 20);
    for (int x = 4; x < 16; ++x) line(x, 9) = 1;
    cases.push_back({"horizontal chain", line, 1});

    vigra::BImage border = Blank(20, 20);
    for (int x = 0; x < 20; ++x) border(x, 0) = border(x, 19) = 1;
    for (int y = 0; y < 20; ++y) border(0, y) = border(19, y) = 1;
    // A frame on the outermost rows and columns gives nothing, because tracing skips the border.
    cases.push_back({"pixels on the border are ignored", border, 0});

    vigra::BImage two = Blank(80, 40);
    Disc(two, 55, 15, 6);
    Disc(two, 20, 22, 8);
    cases.push_back({"two discs", two, 2});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TraceOuterContours returns the raw point lists with no fit or filter, so the counts here
        // are before any acceptance test.
        const auto contours = TraceOuterContours(c.image);
        ASSERT_EQ(contours.size(), c.contours);
        for (const CIntPointList& points : contours) {
            ASSERT_FALSE(points.empty());
            // The follower walks a closed boundary: it ends back at its start and moves one pixel a step.
            EXPECT_EQ(points.front().x, points.back().x);
            EXPECT_EQ(points.front().y, points.back().y);
            // Checks that each step moves to one of the eight neighbours and lands on a set pixel;
            // point 0 is not checked separately because it equals the last point.
            for (std::size_t i = 1; i < points.size(); ++i) {
                EXPECT_LE(std::abs(points[i].x - points[i - 1].x), 1);
                EXPECT_LE(std::abs(points[i].y - points[i - 1].y), 1);
                EXPECT_NE(c.image(points[i].x, points[i].y), 0);
            }
        }
    }
}

TEST(TraceContours, RingContourLiesOnTheOuterEdge)
{
    vigra::BImage ring = Blank(60, 50);
    Disc(ring, 30, 25, 12);
    Disc(ring, 30, 25, 6, 0);
    std::vector<CBoundaryShape> shapes;
    TraceContours(Loose(), shapes, ring);
    ASSERT_EQ(shapes.size(), 1u);
    // The ring spans radii 6 to 12, so points beyond 10 can only come from the outer edge.
    for (const Point2d& p : shapes[0].points.points) EXPECT_GT(std::hypot(p.x - 30, p.y - 25), 10.0);
    EXPECT_NEAR(shapes[0].circle.r, 12.0, 0.7);
}

TEST(TraceContours, DiscsComeOutInRasterOrderWithTheirCircles)
{
    vigra::BImage two = Blank(80, 40);
    Disc(two, 55, 15, 6);
    Disc(two, 20, 22, 8);
    // Pre-sized to three entries; the size of two afterwards shows that the output is replaced,
    // not appended to.
    std::vector<CBoundaryShape> shapes(3);
    TraceContours(CContourFilterParams(), shapes, two);  // the defaults accept both discs
    ASSERT_EQ(shapes.size(), 2u);
    // The disc at (55, 15) reaches y = 9 and the one at (20, 22) only y = 14, so the right-hand
    // disc is met first.
    EXPECT_NEAR(shapes[0].circle.x, 55, 0.5);  // its top pixel comes first in raster order
    EXPECT_NEAR(shapes[0].circle.r, 6, 0.7);
    EXPECT_NEAR(shapes[1].circle.x, 20, 0.5);
    EXPECT_NEAR(shapes[1].circle.y, 22, 0.5);
    EXPECT_NEAR(shapes[1].circle.r, 8, 0.7);
}

// A straight chain traces, but its points have no spread for a circle fit: the fit's error is caught and
// the contour tested as the circle (0, 0, 0), which no positive minimum radius accepts.
TEST(TraceContours, FailedCircleFitRejectsTheContour)
{
    vigra::BImage line = Blank(20, 20);
    for (int x = 4; x < 16; ++x) line(x, 9) = 1;
    // at(0) throws if the chain gave no contour, which would fail the test early.
    const CIntPointList contour = TraceOuterContours(line).at(0);
    CCircleRecord unused;
    ASSERT_THROW(FitEllipseToPoints(unused, contour), Utils::CUtilsError);

    // The output starts with one stale entry, which must be gone afterwards.
    std::vector<CBoundaryShape> shapes(1);
    EXPECT_NO_THROW(TraceContours(Loose(), shapes, line));
    EXPECT_TRUE(shapes.empty());
}

TEST(AcceptContour, LimitsAtTheirEdges)
{
    vigra::BImage disc = Blank(60, 50);
    Disc(disc, 30, 25, 10);
    const CIntPointList contour = TraceOuterContours(disc).at(0);
    double area, cx, cy, circularity;
    // The measures are computed here with the same helpers so that each limit below can be set
    // exactly at the contour's own value.
    PolygonMeasures(contour, area, cx, cy, circularity);
    CCircleRecord fit;
    FitEllipseToPoints(fit, contour);

    CBoundaryShape shape;
    CContourFilterParams p = Loose();
    p.SetMinCircularity(circularity);
    // The circularity minimum is strict: equal fails, and one step toward zero passes.
    EXPECT_FALSE(AcceptContour(p, contour, 60, 50, shape)) << "circularity equal to the minimum";
    p.SetMinCircularity(std::nextafter(circularity, 0.0));
    EXPECT_TRUE(AcceptContour(p, contour, 60, 50, shape));
    EXPECT_EQ(shape.points.size(), contour.size());

    p = Loose();
    p.SetRadiusRange(fit.r, fit.r);
    // The radius range includes both ends; one step above the radius fails.
    EXPECT_TRUE(AcceptContour(p, contour, 60, 50, shape)) << "radius equal to both limits";
    p.SetRadiusRange(std::nextafter(fit.r, 100.0), 100.0);
    EXPECT_FALSE(AcceptContour(p, contour, 60, 50, shape));
    p = Loose();
    // One point more than the contour has is enough to reject it.
    p.SetMinPoints(static_cast<int>(contour.size()) + 1);
    EXPECT_FALSE(AcceptContour(p, contour, 60, 50, shape));

    // The fitted circle must lie inside the image: x + r < w and y + r < h, x - r >= 0 and y - r >= 0.
    const int right = static_cast<int>(std::ceil(fit.x + fit.r));
    const int bottom = static_cast<int>(std::ceil(fit.y + fit.r));
    // x + r < w is strict: for x + r = 41.3 the width is 42, and if x + r were exactly 42 the
    // width would be 43. The floor width on the next line is at most x + r, so it fails.
    EXPECT_TRUE(AcceptContour(Loose(), contour, right + (right == fit.x + fit.r ? 1 : 0), 50, shape));
    EXPECT_FALSE(AcceptContour(Loose(), contour, static_cast<int>(std::floor(fit.x + fit.r)), 50, shape));
    EXPECT_FALSE(AcceptContour(Loose(), contour, 60, static_cast<int>(std::floor(fit.y + fit.r)), shape));
    EXPECT_TRUE(AcceptContour(Loose(), contour, 60, bottom + (bottom == fit.y + fit.r ? 1 : 0), shape));
    CIntPointList shifted = contour;
    // Moving 25 px left puts the centre near x = 5 with radius about 10, so x - r < 0.
    for (Point2i& q : shifted) q.x -= 25;  // centre near x = 5: the circle leaves on the left
    EXPECT_FALSE(AcceptContour(Loose(), shifted, 60, 50, shape));
}

TEST(AcceptContour, ModerateResidualNeedsWideCoverage)
{
    // A zig-zag round a circle: radius about 12 and a residual of about 3, above the default limit 2.5
    // and below the wide-coverage limit 7.5.
    auto zigzag = [](double toDeg) {
        CIntPointList pts;
        int i = 0;
        // Points alternate between radius 9 and 15 every 2 degrees from -180 up to toDeg, so the
        // fitted radius is about 12 with a large residual.
        for (double a = -180.0; a <= toDeg; a += 2.0, ++i) {
            const double r = (i % 2) ? 9.0 : 15.0;
            pts.push_back({static_cast<int>(std::lround(40 + r * std::cos(a * kPi / 180))),
                           static_cast<int>(std::lround(40 + r * std::sin(a * kPi / 180)))});
        }
        return pts;
    };
    // The coverage must be strictly above 300: 310 passes and exactly 300 fails.
    const struct { double toDeg; int coverage; bool accepted; } cases[] = {
        {179, 360, true},
        {108, 310, true},
        {106, 300, false},  // the coverage must exceed 300 degrees
        {-71, 280, false},
    };
    for (const auto& c : cases) {
        const CIntPointList pts = zigzag(c.toDeg);
        CCircleRecord fit;
        FitEllipseToPoints(fit, pts);
        ASSERT_GT(CircleResidual(pts, fit), 2.5);
        ASSERT_LT(CircleResidual(pts, fit), 7.5);
        ASSERT_EQ(AngularCoverageDegrees(pts, Point2d{fit.x, fit.y}), c.coverage);
        // Only the circularity limit is relaxed, so the default residual limits of 2.5 and 7.5
        // decide the outcome.
        CContourFilterParams p;  // the defaults, without the circularity limit a zig-zag cannot meet
        p.SetMinCircularity(-1.0);
        CBoundaryShape shape;
        EXPECT_EQ(AcceptContour(p, pts, 100, 100, shape), c.accepted) << c.toDeg;
    }
}

TEST(AcceptContour, SmallCirclesUseTheirOwnResidual)
{
    // A radius-3 disc gives a small fit to test the small-circle residual against.
    vigra::BImage disc = Blank(30, 30);
    Disc(disc, 15, 15, 3);
    const CIntPointList contour = TraceOuterContours(disc).at(0);
    CCircleRecord fit;
    FitEllipseToPoints(fit, contour);
    const double residual = CircleResidual(contour, fit);
    CBoundaryShape shape;
    CContourFilterParams p = Loose();
    p.SetMaxResidual(1000.0);
    // Raising the small-circle radius above the fit makes the contour small; a residual equal to
    // its limit fails, so that limit is strict too.
    p.SetSmallCircleLimits(fit.r + 1.0, residual);  // small circle, residual not below its limit
    EXPECT_FALSE(AcceptContour(p, contour, 30, 30, shape));
    p.SetSmallCircleLimits(fit.r + 1.0, residual * 1.01);
    EXPECT_TRUE(AcceptContour(p, contour, 30, 30, shape));
    // With the small-circle radius equal to fit.r the contour is no longer small, so the zero
    // small-circle limit is not used and the residual limit of 1000 decides.
    p.SetSmallCircleLimits(fit.r, 0.0);  // at the small-circle radius the ordinary limits apply
    EXPECT_TRUE(AcceptContour(p, contour, 30, 30, shape));
}

TEST(ContourFilterParams, DefaultsAndSetters)
{
    CContourFilterParams p;
    // The constructor defaults that the other tests use as their baseline.
    EXPECT_EQ(p.minRadius, 2.0);
    EXPECT_EQ(p.maxRadius, 32.0);
    EXPECT_EQ(p.minPoints, 3);
    EXPECT_EQ(p.maxResidual, 2.5);
    EXPECT_EQ(p.wideCoverageResidual, 7.5);
    EXPECT_EQ(p.minCircularity, 0.75);
    EXPECT_EQ(p.minCoverage, 300);
    EXPECT_EQ(p.smallCircleRadius, 2.0);
    EXPECT_EQ(p.smallCircleResidual, 2.5);
    p.SetMaxResidual(2.0);
    // SetMaxResidual also sets the wide-coverage limit to three times its value: 2.0 gives 6.0, as
    // the defaults 2.5 and 7.5 also show.
    EXPECT_EQ(p.wideCoverageResidual, 6.0);

    CCandidateSearchOptions o;
    EXPECT_EQ(o.thresholdRatio, 0.4);
    EXPECT_EQ(o.minCircularity, 0.75);
    // SetRadiusRange on the search options stores the upper end as maxRadius.
    o.SetRadiusRange(3, 9);
    EXPECT_EQ(o.maxRadius, 9.0);
}
