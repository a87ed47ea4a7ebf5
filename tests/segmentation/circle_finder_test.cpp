#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/circle_finder.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

struct EyeCase {
    double x, y, pupilRadius;
    std::vector<Highlight> highlights;
};

// Eyes with one or two highlights inside the pupil, at several places and sizes.
std::vector<EyeCase> SeedEyes()
{
    return {
        {320, 240, 42, {Highlight{}}},
        {300, 250, 35, {Highlight{8, -6, 5, 255}, Highlight{-10, 4, 4, 250}}},
        {340, 220, 55, {Highlight{-15, 10, 6, 255}}},
        {250, 260, 30, {Highlight{5, 5, 4, 255}}},
    };
}

GreyImage EyeImage(const EyeCase& c)
{
    SyntheticEyeParams p;
    p.eyeX = c.x;
    p.eyeY = c.y;
    p.pupilRadius = c.pupilRadius;
    p.highlights = c.highlights;
    return MakeSyntheticEye(p);
}

}  // namespace

TEST(CircleFinder, BothModesFindThePupilFromEachHighlight)
{
    for (const EyeCase& c : SeedEyes()) {
        const GrayImagePtr image = ToGrayImage(EyeImage(c));
        for (const Highlight& h : c.highlights)
            for (int mode = 0; mode < 2; ++mode) {
                CCircleFinder finder;
                CIntCircle circle;
                finder.FindNearSeed(circle, image.get(), {static_cast<int>(c.x + h.dx), static_cast<int>(c.y + h.dy)}, mode);
                EXPECT_NEAR(circle.x, c.x, 3) << "mode " << mode << " eye " << c.x << "," << c.y;
                EXPECT_NEAR(circle.y, c.y, 3) << "mode " << mode << " eye " << c.x << "," << c.y;
                EXPECT_NEAR(circle.r, c.pupilRadius, 3) << "mode " << mode << " eye " << c.x << "," << c.y;
            }
    }
}

TEST(CircleFinder, RefusesBadImagesAndSeeds)
{
    const GrayImagePtr image = ToGrayImage(GreyImage(640, 480, 128));
    const GrayImagePtr tall = ToGrayImage(GreyImage(640, 481, 128));
    const GrayImagePtr narrow = ToGrayImage(GreyImage(639, 480, 128));
    CCircleFinder finder;
    CIntCircle circle;
    EXPECT_THROW(finder.FindNearSeed(circle, nullptr, {320, 240}, 0), Segmentation::CSegmentationError);
    EXPECT_THROW(finder.FindNearSeed(circle, tall.get(), {320, 240}, 0), Segmentation::CSegmentationError);
    EXPECT_THROW(finder.FindNearSeed(circle, narrow.get(), {320, 240}, 1), Segmentation::CSegmentationError);
    const Point2i badSeeds[] = {{0, 240}, {320, 0}, {640, 240}, {320, 480}, {-5, 240}};
    for (const Point2i& s : badSeeds)
        EXPECT_THROW(finder.FindNearSeed(circle, image.get(), s, 0), Segmentation::CSegmentationError) << s.x << "," << s.y;
}

TEST(CircleFinder, FailuresGiveTheZeroCircle)
{
    const EyeCase eye = SeedEyes()[0];
    const GrayImagePtr image = ToGrayImage(EyeImage(eye));
    const GrayImagePtr flat = ToGrayImage(GreyImage(640, 480, 128));
    struct Case {
        const char* name;
        const GRAY_IMAGE* image;
        Point2i seed;
        int mode;
    } cases[] = {
        {"unknown mode", image.get(), {330, 228}, 2},
        {"flat image, mode 0", flat.get(), {320, 240}, 0},
        {"flat image, mode 1", flat.get(), {320, 240}, 1},
        // Small seed (0, 0): its column and row lie outside the window, which starts at 1.
        {"corner seed, mode 0", image.get(), {1, 1}, 0},
    };
    for (const Case& c : cases) {
        CCircleFinder finder;
        CIntCircle circle{7, 7, 7};
        finder.FindNearSeed(circle, c.image, c.seed, c.mode);
        EXPECT_EQ(circle.x, 0) << c.name;
        EXPECT_EQ(circle.y, 0) << c.name;
        EXPECT_EQ(circle.r, 0) << c.name;
    }
    // Mode 1 has no window: from the corner it may find a circle or not, but reads only inside the image.
    CIntCircle circle;
    EXPECT_NO_THROW(CCircleFinder().FindNearSeed(circle, image.get(), {1, 1}, 1));
}

TEST(CircleFinder, HistogramModeStaysInsideItsWindowAtTheImageBorder)
{
    // Dark regions against every border: the seed column or row is the window's first or last one.
    GreyImage small(160, 120, 150);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            if (x < 12 || x > 147 || y < 12 || y > 107) small.at(x, y) = 20;
    const GrayImagePtr image = ToGrayImage(small);
    const Point2i seeds[] = {{0, 60}, {1, 60}, {159, 60}, {80, 0}, {80, 1}, {80, 119}, {159, 119}};
    CCircleFinder finder;
    for (const Point2i& s : seeds) {
        CIntCircle circle;
        EXPECT_NO_THROW(finder.FindByHistogram(*image, s, circle)) << s.x << "," << s.y;
        EXPECT_NO_THROW(finder.FindByPolarGradient(*image, s, circle)) << s.x << "," << s.y;
    }
}

TEST(CircleFinder, HistogramModeNeedsEightyPixelsInTheBestBlock)
{
    // Grey 20 rectangle of 8 x 10 pixels on grey 150: two significant histogram peaks, one threshold.
    for (const int holes : {0, 1}) {
        GreyImage small(26, 26, 150);
        for (int y = 9; y <= 18; ++y)
            for (int x = 9; x <= 16; ++x) small.at(x, y) = 20;
        if (holes) small.at(9, 9) = 150;
        const GrayImagePtr image = ToGrayImage(small);
        CCircleFinder finder;
        CIntCircle circle;
        EXPECT_EQ(finder.FindByHistogram(*image, {12, 13}, circle), holes == 0) << (80 - holes) << " pixels";
    }
}

TEST(CircleFinder, HistogramModeNeedsTwoSignificantPeaks)
{
    // One dark pixel among 3,599 bright ones: its peak is below 5 % of the bright one.
    GreyImage small(160, 120, 150);
    small.at(80, 60) = 20;
    const GrayImagePtr image = ToGrayImage(small);
    CCircleFinder finder;
    CIntCircle circle;
    EXPECT_FALSE(finder.FindByHistogram(*image, {80, 60}, circle));
}

TEST(CircleFinder, PolarModeKeepsACircleFromSixRaysButNotFive)
{
    // Pupil of radius 10 on grey 100, ringed by bright pixels at radii 18..24 on every ray except those
    // of a clear wedge. A ray is valid only when its two neighbours on each side are clear too, so a
    // wedge of 10 clear rays leaves 6 valid rays and one of 9 leaves 5.
    const int sx = 80, sy = 60, first = 5;
    for (const int wedge : {8, 9, 10, 11, 14}) {
        GreyImage small(160, 120, 100);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                if (std::hypot(x - sx, y - sy) <= 10.0) small.at(x, y) = 20;
        const auto sample = [&](int k, int i) {
            const double t = 2.0 * kPi * k / 128;
            return Point2i{static_cast<int>(std::floor(i * std::cos(t) + sx + 0.5)),
                           static_cast<int>(std::floor(i * std::sin(t) + sy + 0.5))};
        };
        for (int k = 0; k < 128; ++k)
            for (int i = 18; i <= 24; ++i) small.at(sample(k, i).x, sample(k, i).y) = 235;
        for (int k = first; k < first + wedge; ++k)
            for (int i = 18; i <= 24; ++i) small.at(sample(k, i).x, sample(k, i).y) = 100;
        const GrayImagePtr image = ToGrayImage(small);
        CCircleFinder finder;
        CIntCircle circle;
        EXPECT_EQ(finder.FindByPolarGradient(*image, {sx, sy}, circle), wedge >= 10) << wedge << " clear rays";
    }
}

TEST(CircleFinder, PolarModeLetsABlindHalfTakeTheOtherHalfsRadius)
{
    // A bright half ring left of the pupil crosses every left ray near the edge.
    EyeCase eye = SeedEyes()[0];
    GreyImage picture = EyeImage(eye);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const double d = std::hypot(x - eye.x, y - eye.y);
            if (x <= eye.x + 12 && d > eye.pupilRadius + 10 && d < eye.pupilRadius + 40) picture.at(x, y) = 235;
        }
    const GrayImagePtr image = ToGrayImage(picture);
    CCircleFinder finder;
    CIntCircle circle;
    finder.FindNearSeed(circle, image.get(), {330, 228}, 1);
    EXPECT_NEAR(circle.x, eye.x, 4);
    EXPECT_NEAR(circle.y, eye.y, 4);
    EXPECT_NEAR(circle.r, eye.pupilRadius, 4);
}

TEST(CircleFinder, PlausibilityTest)
{
    const CIntRect image{0, 0, 640, 480};
    const struct {
        CIntCircle circle;
        bool inside;
    } cases[] = {
        {{320, 240, 240}, true},  {{320, 240, 241}, false}, {{1, 1, 5}, true},
        {{0, 240, 5}, false},     {{320, 0, 5}, false},     {{639, 479, 5}, true},
        {{640, 240, 5}, false},   {{320, 480, 5}, false},   {{320, 240, -3}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCircleInsideRect(c.circle, image), c.inside) << c.circle.x << "," << c.circle.y << " r " << c.circle.r;
    // The radius limit is half the height in integer division.
    EXPECT_TRUE(IsCircleInsideRect({5, 2, 2}, {0, 0, 10, 5}));
    EXPECT_FALSE(IsCircleInsideRect({5, 2, 3}, {0, 0, 10, 5}));
}

TEST(CircleFinder, RoundCircleRoundsHalfAwayFromZero)
{
    const CIntCircle c = RoundCircle(CCircleRecord{2.5, -2.5, 10.49});
    EXPECT_EQ(c.x, 3);
    EXPECT_EQ(c.y, -3);
    EXPECT_EQ(c.r, 10);
    EXPECT_THROW(RoundCircle(CCircleRecord{std::numeric_limits<double>::quiet_NaN(), 0, 1}),
                 Segmentation::CSegmentationError);
    EXPECT_THROW(RoundCircle(CCircleRecord{0, 0, 1e300}), Segmentation::CSegmentationError);
}

TEST(CircleFinder, FirstOrderContourFit)
{
    // Points on a circle of radius 20 about (50, 40), fitted about (52, 40): the contour is the circle,
    // seen off-centre (a0 = 20 up to second order, a1 = -2).
    std::vector<Point2i> points;
    for (int k = 0; k < 64; ++k) {
        const double t = 2.0 * kPi * k / 64;
        points.push_back({static_cast<int>(std::lround(50 + 200 * std::cos(t))), static_cast<int>(std::lround(40 + 200 * std::sin(t)))});
    }
    SeedContourArray x{}, y{}, r{};
    FitFourierContour(points, 50.0, 40.0, x, y, r);
    for (int k = 0; k < kSeedContourSamples; ++k) EXPECT_NEAR(r[static_cast<std::size_t>(k)], 200.0, 0.5) << k;
    EXPECT_EQ(x[0], std::trunc(50.0 + r[0]));
    EXPECT_EQ(y[32], std::trunc(40.0 + r[32]));
    EXPECT_EQ(x[64], std::trunc(50.0 - r[64]));

    FitFourierContour(points, 52.0, 40.0, x, y, r);
    EXPECT_NEAR(r[0], 198.0, 0.5);
    EXPECT_NEAR(r[64], 202.0, 0.5);
}

TEST(CircleFinder, ContourFitRefusesPointsOnTooFewRays)
{
    SeedContourArray x{}, y{}, r{};
    const std::vector<std::vector<Point2i>> degenerate = {
        {},
        {{10, 0}},
        {{10, 0}, {20, 0}, {30, 0}},                    // one ray
        {{10, 0}, {20, 0}, {-10, 0}, {-30, 0}},         // two opposite rays: one line through the centre
        {{10, 0}, {0, 10}, {20, 0}, {0, 20}, {30, 0}},  // two rays
    };
    for (const auto& points : degenerate)
        EXPECT_THROW(FitFourierContour(points, 0.0, 0.0, x, y, r), Utils::CUtilsError) << points.size() << " points";
    EXPECT_NO_THROW(FitFourierContour({{10, 0}, {0, 10}, {-10, 0}}, 0.0, 0.0, x, y, r));
}
