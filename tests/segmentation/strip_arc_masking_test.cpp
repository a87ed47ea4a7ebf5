#include <gtest/gtest.h>

#include <cmath>

#include "imaging/exceptions.h"
#include "segmentation/strip_arc_masking.h"

using namespace Corvane;

TEST(StripArcMasking, BrightBlobsLargestFirst)
{
    vigra::BImage img(40, 30);
    img.init(20);
    for (int y = 10; y <= 14; ++y)
        for (int x = 10; x <= 14; ++x) img(x, y) = 255;
    for (int y = 5; y <= 7; ++y)
        for (int x = 30; x <= 32; ++x) img(x, y) = 200;
    img(20, 0) = 255;  // on the border row: left out
    const std::array<CBrightBlob, 5> blobs = DetectBrightBlobs(img);
    EXPECT_EQ(blobs[0].count, 25);
    EXPECT_DOUBLE_EQ(blobs[0].x, 12);
    EXPECT_DOUBLE_EQ(blobs[0].y, 12);
    EXPECT_EQ(blobs[1].count, 9);
    EXPECT_DOUBLE_EQ(blobs[1].x, 31);
    EXPECT_EQ(blobs[2].count, 0);

    // The removal clears a square of side 2 * trunc(sqrt(count) / 2 + 0.5) around each centroid.
    RemoveSpecularReflections(img);
    for (int y = 10; y <= 14; ++y)
        for (int x = 10; x <= 14; ++x) EXPECT_EQ(img(x, y), 0);
    EXPECT_EQ(img(30, 5), 0);
    EXPECT_EQ(img(20, 20), 20);
}

// A ridge in the outer half of a dark textured strip (a circle centred below the strip), bright against
// the texture but not bright enough to count as a reflection, is found as the arc of its half; the other
// half's arc stays zero.
TEST(StripArcMasking, FindsArcInOuterHalf)
{
    vigra::BImage strip(512, 72);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 512; ++x) {
            const double d = std::hypot(x - 128.0, y - 150.0) - 100.0;
            const double texture = 20 + std::lround(4 * std::sin(2 * 3.14159 * x / 12 + 0.7 * y));
            strip(x, y) = static_cast<vigra::UInt8>(std::fabs(d) <= 1.5 && x >= 3 && x <= 252 ? 95 : texture);
        }
    CCircleRecord upper{1, 1, 1}, lower;
    MaskEyelidsInStrip(upper, lower, strip);
    EXPECT_NEAR(lower.x, 128, 2.0);
    EXPECT_NEAR(lower.y, 150, 6.0);  // a short arc: centre and radius move together
    EXPECT_NEAR(lower.r, 100, 5.0);
    EXPECT_NEAR(lower.y - lower.r, 50, 2.0);  // the top of the ridge
    EXPECT_EQ(upper.x, 0);
    EXPECT_EQ(upper.r, 0);

    vigra::BImage wrong(512, 71);
    EXPECT_THROW(MaskEyelidsInStrip(upper, lower, wrong), EyelidFinder::CEyelidFinderError);
}

// The acceptance of an arc: centre below the strip and near the middle of its half.
TEST(StripArcMasking, ArcAcceptance)
{
    auto maskOf = [](double cx, double cy, double r) {
        vigra::BImage mask(512, 72);
        mask.init(0);
        for (int y = 36; y < 72; ++y)
            for (int x = 0; x < 512; ++x)
                if (std::fabs(std::hypot(x - cx, y - cy) - r) < 0.5) mask(x, y) = 1;
        return mask;
    };
    CCircleRecord arc;
    CollectEdgePointsAndFit(arc, maskOf(384, 140, 90), 259, 508, 384);
    EXPECT_NEAR(arc.x, 384, 1.0);
    CollectEdgePointsAndFit(arc, maskOf(420, 140, 90), 259, 508, 384);  // 36 columns off the middle
    EXPECT_EQ(arc.r, 0);
    CollectEdgePointsAndFit(arc, maskOf(384, 20, 40), 259, 508, 384);  // centre inside the strip
    EXPECT_EQ(arc.r, 0);
    CollectEdgePointsAndFit(arc, vigra::BImage(512, 72), 259, 508, 384);  // no points
    EXPECT_EQ(arc.r, 0);
}
