#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/kind3_segmentation.h"
#include "segmentation/segmentation_entry.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace Kind3SegmentationTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// A 320 x 240 eye (iris radius 100 at (160, 120), pupil radius 35) with the camera's marks: eyelid bands
// of grey 128 touching the top and the bottom, their edges y = 12 + 0.004 (x - 160)^2 and
// y = 228 - 0.004 (x - 160)^2, and grey 200 everywhere else outside a circle of radius `field` around the
// iris centre.
struct MarkedEye {
    bool upperBand = true;
    bool lowerBand = true;
    int bandGrey = 128;
    double field = 101;
};

GreyImage MakeMarkedEye(const MarkedEye& marks)
{
    SyntheticEyeParams p;
    p.width = 320;
    p.height = 240;
    p.eyeX = 160;
    p.eyeY = 120;
    p.irisRadius = 100;
    p.pupilRadius = 35;
    p.highlights = {Highlight{8, -10, 4, 255}};
    GreyImage image = MakeSyntheticEye(p);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double lid = 0.004 * (x - 160) * (x - 160);
            if (marks.upperBand && y < 12 + lid)
                image.at(x, y) = static_cast<std::uint8_t>(marks.bandGrey);
            else if (marks.lowerBand && y > 228 - lid)
                image.at(x, y) = static_cast<std::uint8_t>(marks.bandGrey);
            else if (std::hypot(x - 160.0, y - 120.0) > marks.field)
                image.at(x, y) = 200;
        }
    return image;
}

CImageView ViewOf(const GreyImage& image) { return CImageView(image.pixels.data(), image.width, image.height); }

double CurveAt(const CCurveCoefficients& c, double x) { return c.a * x * x + c.b * x + c.c; }

}  // namespace

TEST(Kind3Segmentation, SegmentsAMarkedEye)
{
    const GreyImage image = MakeMarkedEye(MarkedEye{});
    vigra::BImage strip;
    CSegmentationResult result;
    ASSERT_TRUE(SegmentCameraKind3(strip, result, ViewOf(image)));
    EXPECT_EQ(strip.width(), 512);
    EXPECT_EQ(strip.height(), 72);
    EXPECT_NEAR(result.pupilCentreX, 160, 2);
    EXPECT_NEAR(result.pupilCentreY, 120, 2);
    EXPECT_NEAR(result.pupilContour.FindHarmonic(0), 35, 3);
    EXPECT_NEAR(result.irisCentreX, 160, 2);
    EXPECT_NEAR(result.irisCentreY, 120, 2);
    EXPECT_NEAR(result.irisContour.FindHarmonic(0), 100, 3);
    // The bands come back grown by 3 px: eroded by a disc of 3, dilated by a disc of 6.
    ASSERT_TRUE(result.upperEyelidFound);
    ASSERT_TRUE(result.lowerEyelidFound);
    for (const double x : {60.0, 160.0, 260.0}) {
        EXPECT_NEAR(CurveAt(result.upperEyelid, x), 12 + 0.004 * (x - 160) * (x - 160) + 3, 1.5) << x;
        EXPECT_NEAR(CurveAt(result.lowerEyelid, x), 228 - 0.004 * (x - 160) * (x - 160) - 3, 1.5) << x;
    }
}

TEST(Kind3Segmentation, WithoutBandsNoEyelidIsCut)
{
    // The iris texture holds many pixels of grey 127..129; the erosion removes every one of them.
    MarkedEye marks;
    marks.upperBand = marks.lowerBand = false;
    const GreyImage image = MakeMarkedEye(marks);
    vigra::BImage strip;
    CSegmentationResult result;
    ASSERT_TRUE(SegmentCameraKind3(strip, result, ViewOf(image)));
    EXPECT_FALSE(result.upperEyelidFound);
    EXPECT_FALSE(result.lowerEyelidFound);
    EXPECT_EQ(result.upperEyelid.a, 0.0);
    // Nothing of the ring is cut: the strip's zeros are at most stray bright pixels.
    int zeros = 0;
    for (auto it = strip.begin(); it != strip.end(); ++it) zeros += *it == 0;
    EXPECT_LT(zeros, 512 * 72 / 100);
}

TEST(Kind3Segmentation, ValidationFailureResetsTheResult)
{
    // The 200 field leaves a hole of radius 135 around an iris of radius 100: the voted circle disagrees.
    MarkedEye marks;
    marks.field = 135;
    const GreyImage image = MakeMarkedEye(marks);
    vigra::BImage strip;
    CSegmentationResult result;
    result.mode = kSearchExtraction;
    EXPECT_FALSE(SegmentCameraKind3(strip, result, ViewOf(image)));
    EXPECT_FALSE(result.pupilFound);
    EXPECT_FALSE(result.irisFound);
    EXPECT_EQ(result.pupilCentreX, 0.0);
    EXPECT_TRUE(result.finderName.empty());
}

TEST(Kind3Segmentation, FailuresInsideGiveFalse)
{
    vigra::BImage strip;
    CSegmentationResult result;
    EXPECT_FALSE(SegmentCameraKind3(strip, result, CImageView()));
    const GreyImage flat(320, 240, 90);
    EXPECT_FALSE(SegmentCameraKind3(strip, result, ViewOf(flat)));
}

TEST(Kind3Segmentation, ValidationLimits)
{
    const GreyImage image = MakeMarkedEye(MarkedEye{});
    CEyelidDetector detector(ViewOf(image));
    ASSERT_TRUE(detector.CircleFound());
    const CCircleRecord c = detector.Circle();
    EXPECT_NEAR(c.x, 160, 4);
    EXPECT_NEAR(c.y, 120, 4);
    EXPECT_NEAR(c.r, 101, 2);

    const struct {
        double dx, dy, dr;
        bool valid;
    } cases[] = {
        {0, 0, 0, true},    {20, 0, 0, true},  {-20, 0, 0, true},  {20.5, 0, 0, false}, {0, 20, 0, true},
        {0, -20.5, 0, false}, {0, 0, 19.9, true}, {0, 0, 20, false}, {0, 0, -20, false},
    };
    for (const auto& k : cases) {
        CSegmentationResult result;
        result.irisCentreX = c.x + k.dx;
        result.irisCentreY = c.y + k.dy;
        result.irisContour.SetHarmonic(0, c.r + k.dr);
        EXPECT_EQ(ValidateSegmentation(result, detector), k.valid) << k.dx << " " << k.dy << " " << k.dr;
    }

    // No 200 field at all: every pixel is marked, no boundary, no circle.
    const GreyImage flat(320, 240, 90);
    CEyelidDetector none(ViewOf(flat));
    EXPECT_FALSE(none.CircleFound());
    EXPECT_FALSE(ValidateSegmentation(CSegmentationResult(), none));
}

TEST(Kind3Segmentation, DetectorComputesOnFirstRead)
{
    const GreyImage image = MakeMarkedEye(MarkedEye{});
    CEyelidDetector detector(ViewOf(image));
    EXPECT_FALSE(detector.Computed());
    EXPECT_TRUE(detector.UpperFound());
    EXPECT_TRUE(detector.Computed());
}

TEST(Kind3Segmentation, MaskEdgeCollectors)
{
    // Columns: 0 set from the top to row 2; 1 set from top to bottom; 2 clear at the top; 3 set at the
    // bottom from row 3; 4 set at both ends.
    vigra::BImage mask(5, 6, static_cast<unsigned char>(0));
    for (int y = 0; y <= 2; ++y) mask(0, y) = 1;
    for (int y = 0; y < 6; ++y) mask(1, y) = 1;
    mask(2, 3) = 1;
    for (int y = 3; y < 6; ++y) mask(3, y) = 1;
    mask(4, 0) = mask(4, 5) = 1;

    CPointArray top, bottom;
    CollectMaskTopEdge(top, mask);
    CollectMaskBottomEdge(bottom, mask);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top.points[0].x, 0);
    EXPECT_EQ(top.points[0].y, 3);
    EXPECT_EQ(top.points[1].x, 4);
    EXPECT_EQ(top.points[1].y, 1);
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_EQ(bottom.points[0].x, 3);
    EXPECT_EQ(bottom.points[0].y, 2);
    EXPECT_EQ(bottom.points[1].x, 4);
    EXPECT_EQ(bottom.points[1].y, 4);
}

TEST(Kind3Segmentation, EyelidNeedsAnEighthOfTheWidthInEdgePoints)
{
    // A 160-wide image: a band of grey 128 in the top-left corner, k columns wide and 10 rows high, keeps
    // k + 3 columns after the opening (erosion by 3 pulls it in, dilation by 6 pushes it out past where
    // it was); 20 edge points are needed.
    for (const int k : {16, 17}) {
        GreyImage image(160, 120, 90);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < k; ++x) image.at(x, y) = 128;
        CEyelidDetector detector(ViewOf(image));
        vigra::BImage mask;
        OcclusionMask(detector, mask);
        CPointArray top;
        CollectMaskTopEdge(top, mask);
        EXPECT_EQ(static_cast<int>(top.size()), k + 3);
        EXPECT_EQ(detector.UpperFound(), k + 3 >= 20) << k;
    }
}

TEST(Kind3Segmentation, OcclusionMaskKeepsOnlyRegionsLargerThanTheWidth)
{
    // A 7 x 7 square of grey 128 erodes to one pixel and grows back to a disc of radius 6 (about 113
    // pixels, not more than the width 160): dropped. A 20 x 20 square of grey 127 keeps about 26 x 26.
    GreyImage image(160, 120, 90);
    for (int y = 50; y < 57; ++y)
        for (int x = 20; x < 27; ++x) image.at(x, y) = 128;
    for (int y = 50; y < 70; ++y)
        for (int x = 80; x < 100; ++x) image.at(x, y) = 127;
    CEyelidDetector detector(ViewOf(image));
    vigra::BImage mask;
    OcclusionMask(detector, mask);
    EXPECT_EQ(mask(23, 53), 0);
    EXPECT_EQ(mask(90, 60), 1);
    EXPECT_EQ(mask(5, 5), 0);
}

TEST(Kind3Segmentation, KindWordThreeTakesThisPathWhateverTheDevice)
{
    const GreyImage image = MakeMarkedEye(MarkedEye{});
    vigra::BImage strip;
    CSegmentationResult result;
    double percentage = -1.0;
    ASSERT_TRUE(SegmentAndNormalise(strip, result, &percentage, ViewOf(image), 7, kCameraKind3, CSegmentationRegion{}));
    EXPECT_TRUE(result.upperEyelidFound);
    EXPECT_TRUE(result.lowerEyelidFound);
    // The bands stay clear of the iris ring.
    EXPECT_GE(percentage, 95.0);
}

}  // namespace Kind3SegmentationTests
