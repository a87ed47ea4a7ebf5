#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "imaging/border_extension.h"
#include "imaging/clahe.h"
#include "imaging/exceptions.h"
#include "testsupport/image_builders.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace ClaheTests {

using namespace Corvane;
using testsupport::ImageFromPixels;
using ImageFilter::CImageFilterError;

namespace {

using Histogram = std::array<std::uint32_t, 256>;

std::vector<int> Pixels(const vigra::BImage& image) { return std::vector<int>(image.begin(), image.end()); }

// A strip-like image: grey 30..220 with some zero (unusable) and 255 pixels.
vigra::BImage RandomStrip(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    vigra::BImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned r = rng() % 100;
            image(x, y) = static_cast<vigra::UInt8>(r < 5 ? 0 : r < 7 ? 255 : 30 + (x + 3 * y + rng() % 60) % 190);
        }
    return image;
}

}  // namespace

// Worked out by hand: 4 x 4 image, 2 x 2 tiles of 2 x 2 pixels, clip = trunc(4 * 150 / 256) = 2.
// minGrey 10, maxGrey 70 (the 0 is ignored), so bin = grey - 10 and scale = 60 / n.
//   tile (0,0) 10 10 10 40: bins 0:3, 30:1 -> bin 0 clipped to 2; the excess 1 finds no bin: at step 256
//                           only bin 0 has 256 bins to the end, and it is full. Map: 40 below bin 30, 55 from it.
//   tile (1,0) 20 0 20 30:  n = 3, bins 10:2, 20:1. Map: 10, 50 from bin 10, 70 from bin 20.
//   tile (0,1) 50 x 4:      bin 40:4 -> 2; excess 2 at step 128 goes to bins 0 and 128.
//                           Map: 25, 55 from bin 40, 70 from bin 128.
//   tile (1,1) 60 60 60 70: bins 50:3 -> 2, 60:1; excess 1 to bin 0. Map: 25, 55 from bin 50, 70 from bin 60.
// Interpolation bands are 1, 2, 1 pixels in each direction; e.g. pixel (2,2) = 60, bin 50, blends all four
// tiles with weight 1 each: (55 + 70 + 55 + 55) / 4 = 58.
TEST(Clahe, SmallImageAgainstHandComputedValues)
{
    vigra::BImage image = ImageFromPixels(4, 4, {
                                              10, 10, 20, 0,   //
                                              10, 40, 20, 30,  //
                                              50, 50, 60, 60,  //
                                              50, 50, 60, 70,  //
                                          });
    CClahe clahe(2, 2, 150.0);
    clahe.Apply(image);
    EXPECT_EQ(clahe.minGrey, 10);
    EXPECT_EQ(clahe.maxGrey, 70);
    EXPECT_EQ(Pixels(image), (std::vector<int>{
                                 40, 40, 45, 0,   //
                                 40, 55, 45, 70,  //
                                 55, 55, 58, 62,  //
                                 55, 55, 55, 70,  //
                             }));
}

TEST(Clahe, ClipHistogramAgainstHandComputedCases)
{
    // Partly over the limit: excess 290, inc 1, upper 9; 35 left after the first sweep go to every 7th bin.
    {
        Histogram h{};
        h[0] = 300, h[1] = 9, h[2] = 5;
        ClipHistogram(h, 10);
        Histogram expected{};
        expected.fill(1);
        expected[0] = 10, expected[1] = 10, expected[2] = 6;
        for (int b = 7; b <= 245; b += 7) expected[b] = 2;
        EXPECT_EQ(h, expected);
    }
    // A bin just under the limit is topped up for less than it receives (count 8, upper 7: 1 deducted,
    // 2 added), so one count of the excess is lost; the spreading stops after a pass that places nothing.
    {
        Histogram h{};
        h[0] = 778, h[1] = 8, h[2] = 10;
        ClipHistogram(h, 10);
        Histogram expected{};
        expected.fill(3);
        expected[0] = expected[1] = expected[2] = 10;
        for (int b : {51, 102, 153, 204}) expected[b] = 4;
        EXPECT_EQ(h, expected);
    }
    // Completely clipped: upper falls below 0, every bin ends at the limit and the leftover is dropped.
    {
        Histogram h{};
        h[0] = 1000;
        ClipHistogram(h, 1);
        Histogram expected{};
        expected.fill(1);
        EXPECT_EQ(h, expected);
    }
    // Excess 100 after the first sweep (355 over the limit, inc 1): the pass runs with stride 2 and stops
    // at bin 200 once the last count is placed; a pass that went on to bin 254 would add 27 counts that
    // were never clipped. The total stays the tile's pixel count.
    {
        Histogram h{};
        h[0] = 365;
        ClipHistogram(h, 10);
        Histogram expected{};
        expected.fill(1);
        expected[0] = 10;
        for (int b = 2; b <= 200; b += 2) expected[b] = 2;
        EXPECT_EQ(h, expected);
        EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0u), 365u);
    }
    // Nothing over the limit: unchanged.
    {
        Histogram h{};
        for (int b = 0; b < 256; ++b) h[b] = static_cast<std::uint32_t>(b % 5);
        const Histogram before = h;
        ClipHistogram(h, 4);
        EXPECT_EQ(h, before);
    }
}

TEST(Clahe, RegionBandsOfTheNormalisedStrip)
{
    // 768 x 72 with 6 x 8 tiles: tiles of 128 x 9, bands 4, 9 x 7, 5 down and 64, 128 x 5, 64 across.
    const std::vector<CClaheRegion> rows = ClaheRegionSpans(72, 8);
    ASSERT_EQ(rows.size(), 9u);
    std::vector<int> heights;
    for (const auto& r : rows) heights.push_back(r.length);
    EXPECT_EQ(heights, (std::vector<int>{4, 9, 9, 9, 9, 9, 9, 9, 5}));
    EXPECT_EQ(rows[0].before, 0);
    EXPECT_EQ(rows[0].after, 0);
    EXPECT_EQ(rows[3].start, 22);
    EXPECT_EQ(rows[3].before, 2);
    EXPECT_EQ(rows[3].after, 3);
    EXPECT_EQ(rows[8].before, 7);
    EXPECT_EQ(rows[8].after, 7);

    const std::vector<CClaheRegion> cols = ClaheRegionSpans(768, 6);
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[0].length, 64);
    EXPECT_EQ(cols[6].start, 704);
    EXPECT_EQ(cols[6].length, 64);
}

TEST(Clahe, ConstantImagesAndExcludedGreysKeepTheirValues)
{
    vigra::BImage constant(768, 72, vigra::UInt8(117));
    CClahe(6, 8, 16.0).Apply(constant);
    EXPECT_EQ(Pixels(constant), std::vector<int>(768 * 72, 117));

    // Only 0 and 255: no grey range, nothing counted, nothing changes.
    vigra::BImage marks = ImageFromPixels(4, 4, {0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 0, 255, 0});
    const std::vector<int> before = Pixels(marks);
    CClahe clahe(2, 2, 4.0);
    clahe.Apply(marks);
    EXPECT_EQ(Pixels(marks), before);
    EXPECT_EQ(clahe.minGrey, 255);
    EXPECT_EQ(clahe.maxGrey, 0);

    // On a strip, 0 and 255 stay where they were and everything else stays within the grey range.
    vigra::BImage strip = RandomStrip(768, 72, 11);
    const vigra::BImage original = strip;
    CClahe stripClahe(6, 8, 16.0);
    stripClahe.Apply(strip);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 768; ++x) {
            const int in = original(x, y), out = strip(x, y);
            if (in == 0 || in == 255) {
                ASSERT_EQ(out, in) << x << "," << y;
            } else {
                ASSERT_LE(out, stripClahe.maxGrey) << x << "," << y;
            }
        }
}

TEST(Clahe, EmptyTilePullsItsNeighboursTowardsZero)
{
    // Grey 100 except tile (0,0), which is all 0: its mapping stays all zero, the others map 100 to 100.
    vigra::BImage image = ImageFromPixels(4, 4, {0, 0, 100, 100, 0, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100});
    CClahe(2, 2, 2.0).Apply(image);
    EXPECT_EQ(Pixels(image), (std::vector<int>{
                                 0, 0, 50, 100,    //
                                 0, 0, 50, 100,    //
                                 50, 50, 75, 100,  //
                                 100, 100, 100, 100,
                             }));
}

TEST(Clahe, SettingsChecks)
{
    const vigra::BImage original = RandomStrip(40, 30, 3);
    const struct {
        int tilesX, tilesY;
        double clip;
        bool throws;
    } cases[] = {
        {19, 8, 1.0, false}, {1, 1, 0.5, false}, {0, 0, -3.0, false},  // clip limit <= 1: nothing happens
        {19, 8, 2.0, true},  {1, 4, 2.0, true},  {4, 17, 2.0, true},   {4, 1, 2.0, true},
        {18, 16, 2.0, false}, {2, 2, 2.0, false},
    };
    for (const auto& c : cases) {
        vigra::BImage image = original;
        CClahe clahe(c.tilesX, c.tilesY, c.clip);
        if (c.throws) {
            EXPECT_THROW(clahe.Apply(image), CImageFilterError) << c.tilesX << "x" << c.tilesY;
            EXPECT_EQ(Pixels(image), Pixels(original));
        } else {
            EXPECT_NO_THROW(clahe.Apply(image)) << c.tilesX << "x" << c.tilesY;
            if (c.clip <= 1.0) {
                EXPECT_EQ(Pixels(image), Pixels(original));
            }
        }
    }

    // Images smaller than the tile grid, or empty.
    for (auto size : {vigra::Diff2D(3, 8), vigra::Diff2D(8, 3), vigra::Diff2D(0, 0)}) {
        vigra::BImage image(size.x, size.y, vigra::UInt8(50));
        EXPECT_THROW(CClahe(4, 4, 2.0).Apply(image), CImageFilterError) << size.x << "x" << size.y;
    }
}

TEST(Clahe, PadsToWholeTilesByMirroring)
{
    // 770 columns and 6 tiles: 2 mirrored columns on each side; 512 x 150 and 4 tiles: one row each side.
    const struct {
        int width, height, tilesX, tilesY, padX, padY;
    } cases[] = {{770, 72, 6, 8, 2, 0}, {512, 150, 4, 4, 0, 1}, {66, 38, 4, 4, 1, 1}};
    for (const auto& c : cases) {
        vigra::BImage image = RandomStrip(c.width, c.height, 5u + c.width);
        vigra::BImage expected;
        PadImageReflect(expected, image, {c.padX, c.padY}, {c.padX, c.padY});
        CClahe(c.tilesX, c.tilesY, 8.0).Apply(expected);  // whole tiles now: equalised as it is

        CClahe(c.tilesX, c.tilesY, 8.0).Apply(image);
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(image(x, y), expected(x + c.padX, y + c.padY)) << c.width << "x" << c.height;
    }

    // An odd amount (512 x 149 needs 1 row before and 2 after) cannot be mirrored evenly: refused.
    vigra::BImage odd = RandomStrip(512, 149, 9);
    const vigra::BImage original = odd;
    EXPECT_THROW(CClahe(4, 4, 8.0).Apply(odd), CImageFilterError);
    EXPECT_EQ(Pixels(odd), Pixels(original));
}

TEST(Clahe, MinMaxSkipsZeroAnd255)
{
    CClahe clahe(2, 2, 2.0);
    clahe.ImageMinMax(ImageFromPixels(3, 2, {0, 255, 7, 254, 1, 0}));
    EXPECT_EQ(clahe.minGrey, 1);
    EXPECT_EQ(clahe.maxGrey, 254);
}

TEST(BlockSize, SplitsIntoColumnBlocks)
{
    vigra::BImage image(512, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 512; ++x) image(x, y) = static_cast<vigra::UInt8>((x + 7 * y) % 256);

    std::vector<vigra::BImage> blocks(1);  // appended to, not replaced
    CBlockSize(128).SplitIntoBlocks(blocks, image);
    ASSERT_EQ(blocks.size(), 5u);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(blocks[i].width(), 128);
        ASSERT_EQ(blocks[i].height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 128; ++x) ASSERT_EQ(blocks[i](x, y), image((i - 1) * 128 + x, y));
    }

    vigra::BasicImage<bool> mask(16, 2, false);
    mask(9, 1) = true;
    std::vector<vigra::BasicImage<bool>> maskBlocks;
    CBlockSize(8).SplitIntoBlocks(maskBlocks, mask);
    ASSERT_EQ(maskBlocks.size(), 2u);
    EXPECT_TRUE(maskBlocks[1](1, 1));
    EXPECT_FALSE(maskBlocks[0](1, 1));
}

TEST(BlockSize, RefusesBadWidths)
{
    EXPECT_THROW(CBlockSize(0), CImageFilterError);
    EXPECT_THROW(CBlockSize(-8), CImageFilterError);
    CBlockSize size(8);
    EXPECT_THROW(size.Set(0), CImageFilterError);
    EXPECT_EQ(size.Width(), 8);

    const vigra::BImage image(512, 2);
    for (int width : {512, 600, 100}) {
        std::vector<vigra::BImage> blocks;
        EXPECT_THROW(CBlockSize(width).SplitIntoBlocks(blocks, image), CImageFilterError) << width;
        EXPECT_TRUE(blocks.empty());
    }
    std::vector<vigra::BImage> blocks;
    EXPECT_THROW(CBlockSize(8).SplitIntoBlocks(blocks, vigra::BImage(16, 0)), CImageFilterError);
}

TEST(SaturateAbove, ReplacesOnlyBytesAboveTheThreshold)
{
    std::vector<vigra::UInt8> pixels{0, 1, 239, 240, 241, 255};
    SaturateAbove(pixels.begin(), pixels.end(), pixels.begin(), 240, 0);
    EXPECT_EQ(pixels, (std::vector<vigra::UInt8>{0, 1, 239, 240, 0, 0}));
}

}  // namespace ClaheTests
