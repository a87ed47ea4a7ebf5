// Grey conversion, down-samplers, the 3 x 3 filters and the focus score; the vectorised forms against the
// portable ones, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/selection/convolution_3x3.h"
#include "engine/selection/image_reductions.h"

using namespace Corvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Draws from a Mersenne Twister seeded with `seed`, so each seed always gives the same picture;
// shifting by 24 keeps the top byte of each 32-bit draw.
Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() >> 24);
    return b;
}

// 640 x 480 grey pictures that reach the extremes of every filter.
std::vector<Bytes> TestPictures()
{
    std::vector<Bytes> pictures = {Bytes(kFramePixels, 0), Bytes(kFramePixels, 255), RandomBytes(kFramePixels, 7),
                                   RandomBytes(kFramePixels, 8)};
    // Block 1 alternates 0 and 255 on every pixel and block 2 on every second pixel, giving the
    // largest swings a 3 x 3 filter can see.
    for (int block : {1, 2}) {
        Bytes checker(kFramePixels);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) checker[y * kFrameWidth + x] = ((x / block + y / block) % 2) ? 255 : 0;
        pictures.push_back(checker);
    }
    return pictures;
}

// A half image holding a checkerboard of +-a about 128 (2 x 2 blocks of the frame), through the down-sampler.
Bytes CheckerboardHalf(int a)
{
    Bytes grey(kFramePixels);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            grey[y * kFrameWidth + x] = static_cast<std::uint8_t>(128 + (((x / 2 + y / 2) % 2) ? a : -a));
    std::vector<std::uint16_t> averages(kHalfPixels), sums(kHalfPixels);
    Bytes half(kHalfPixels);
    Downsample2x2(grey.data(), averages.data(), sums.data(), half.data(), false);
    return half;
}

template <typename Filter>
void ExpectVectorisedEqualsPortable(const Bytes& half)
{
    // Each filter object chooses its path by its own `vectorised` field, so two instances can run
    // the same input both ways.
    Filter portable, vectorised;
    portable.vectorised = false;
    vectorised.vectorised = true;
    // Apply returns the number of band pixels written, rows 1 to 238 by columns 1 to 312.
    EXPECT_EQ(portable.Apply(half.data()), 238 * 312);
    EXPECT_EQ(vectorised.Apply(half.data()), 238 * 312);
    EXPECT_EQ(0, std::memcmp(portable.output.data, vectorised.output.data, kHalfPixels));
    // `output16` holds two bytes per pixel, hence twice the length of the byte output.
    EXPECT_EQ(0, std::memcmp(portable.output16.data, vectorised.output16.data, kHalfPixels * 2));
}

}  // namespace

TEST(FrameReductions, GreyIsByteZeroWithTheRowsReversed)
{
    Bytes frame(kFrameBytes24);
    for (int row = 0; row < kFrameHeight; ++row)
        for (int x = 0; x < kFrameWidth; ++x) {
            std::uint8_t* p = &frame[(static_cast<std::size_t>(row) * kFrameWidth + x) * 3];
            p[0] = static_cast<std::uint8_t>(row + x);
            p[1] = 1;
            p[2] = 2;
        }
    for (bool vectorised : {false, true}) {
        SCOPED_TRACE(vectorised);
        // Prefilled with 99 so that a pixel the conversion skipped cannot pass by chance.
        Bytes grey(kFramePixels, 99);
        GreyFromFrame24(frame.data(), grey.data(), false, vectorised);
        // With the flag false, grey row 0 comes from frame row 479 and column 0, whose byte 0 is
        // 479 stored in a byte, that is 223.
        EXPECT_EQ(grey[0], static_cast<std::uint8_t>(479));
        EXPECT_EQ(grey[5], static_cast<std::uint8_t>(479 + 5));
        EXPECT_EQ(grey[479 * kFrameWidth + 639], static_cast<std::uint8_t>(639));
        // With the flag true the rows keep their order: row 3, column 7 holds 3 + 7 = 10.
        GreyFromFrame24(frame.data(), grey.data(), true, vectorised);
        EXPECT_EQ(grey[3 * kFrameWidth + 7], 10);
    }
    for (const Bytes& picture : TestPictures()) {
        Bytes bgr(kFrameBytes24);
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            bgr[3 * i] = picture[i];
            // The other two channels differ from byte 0, so a path that read the wrong byte of a
            // triple would give other grey values.
            bgr[3 * i + 1] = static_cast<std::uint8_t>(picture[i] ^ 0x5A);
            bgr[3 * i + 2] = static_cast<std::uint8_t>(~picture[i]);
        }
        Bytes a(kFramePixels), b(kFramePixels);
        GreyFromFrame24(bgr.data(), a.data(), false, false);
        GreyFromFrame24(bgr.data(), b.data(), false, true);
        EXPECT_EQ(a, b);
    }
}

TEST(FrameReductions, DownsamplerOfTwoByTwoBlocks)
{
    struct Case {
        int p[4];  // upper left, upper right, lower left, lower right
        int sum, average, clipped;
    };
    // The average is the sum shifted right by 2, truncated: 375 gives 93 and 3 gives 0; no sum
    // here can exceed 1020, so the clipped byte always equals the average.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0, 0},
        {{255, 255, 255, 255}, 1020, 255, 255},
        {{1, 2, 3, 4}, 10, 2, 2},
        {{3, 0, 0, 0}, 3, 0, 0},
        {{200, 100, 50, 25}, 375, 93, 93},
    };
    for (bool vectorised : {false, true}) {
        for (const Case& c : cases) {
            Bytes grey(kFramePixels, 0);
            // Block (5, 7) of the half image.
            grey[14 * kFrameWidth + 10] = static_cast<std::uint8_t>(c.p[0]);
            grey[14 * kFrameWidth + 11] = static_cast<std::uint8_t>(c.p[1]);
            grey[15 * kFrameWidth + 10] = static_cast<std::uint8_t>(c.p[2]);
            grey[15 * kFrameWidth + 11] = static_cast<std::uint8_t>(c.p[3]);
            std::vector<std::uint16_t> averages(kHalfPixels), sums(kHalfPixels);
            Bytes half(kHalfPixels);
            Downsample2x2(grey.data(), averages.data(), sums.data(), half.data(), vectorised);
            const std::size_t o = 7 * kHalfWidth + 5;
            EXPECT_EQ(sums[o], c.sum);
            EXPECT_EQ(averages[o], c.average);
            EXPECT_EQ(half[o], c.clipped);
        }
    }
}

TEST(FrameReductions, VectorisedFormsGiveTheSameBytes)
{
    // Without SSSE3 the vectorised forms cannot run, so there is nothing to compare.
    if (!CpuHasSsse3()) GTEST_SKIP() << "no SSSE3";
    for (const Bytes& picture : TestPictures()) {
        std::vector<std::uint16_t> a1(kHalfPixels), s1(kHalfPixels), a2(kHalfPixels), s2(kHalfPixels);
        Bytes h1(kHalfPixels), h2(kHalfPixels);
        Downsample2x2(picture.data(), a1.data(), s1.data(), h1.data(), false);
        Downsample2x2(picture.data(), a2.data(), s2.data(), h2.data(), true);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(h1, h2);
        // The filters on a half image of the picture itself, so the extremes (LoG sums of +-5100) appear.
        const Bytes half(picture.begin(), picture.begin() + kHalfPixels);
        ExpectVectorisedEqualsPortable<CLoG_3x3_320x240>(half);
        ExpectVectorisedEqualsPortable<CGaussian_3x3_320x240>(half);
    }
}

TEST(FrameReductions, FiltersWriteOnlyTheirBand)
{
    const Bytes half = RandomBytes(kHalfPixels, 3);
    CLoG_3x3_320x240 log;
    CGaussian_3x3_320x240 gauss;
    log.Apply(half.data());
    gauss.Apply(half.data());
    int outside = 0, inside = 0;
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x) {
            // The band leaves out row 0, row 239, column 0 and columns 313 onwards; Gaussian
            // writes `output`, LoG writes `output16`.
            const bool band = y >= 1 && y <= 238 && x >= 1 && x <= 312;
            const int g = gauss.output.at(x, y), l = log.output16.at(x, y);
            if (!band && (g != 0 || l != 0)) ++outside;
            if (band && g != 0) ++inside;
        }
    EXPECT_EQ(outside, 0);
    // A Gaussian of random bytes is seldom 0, so nearly all 74256 band pixels must have been
    // written.
    EXPECT_GT(inside, 70000);
    // A Gaussian value by hand at (1, 1): rows 0..2, columns 0..2.
    int s = 0;
    // The weights add up to 16, so shifting the sum right by 4 is a division by 16 that keeps the
    // result within a byte.
    const int k[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) s += k[3 * dy + dx] * half[dy * kHalfWidth + dx];
    EXPECT_EQ(gauss.output.at(1, 1), s >> 4);
}

TEST(FocusScore, CheckerboardsAndFlatPictures)
{
    CLoG_3x3_320x240 filter;
    // +-a scores 16a (half the pixels give 32a, half are clipped to 0) until 32a passes 255.
    for (int a = 1; a <= 9; ++a) {
        SCOPED_TRACE(a);
        const Bytes half = CheckerboardHalf(a);
        // A low pixel 128 - a has four edge neighbours and four corners at 128 + a and 128 - a:
        // 16(128 + a) + 4(128 - a) - 20(128 - a) = 32a; high pixels give -32a, clipped to 0. At a
        // = 8, 256 is clipped to 255, and the mean of 255 and 0 is 127.5.
        EXPECT_DOUBLE_EQ(FocusScore(filter, half.data()), a <= 7 ? 16.0 * a : 127.5);
    }
    // The weights 16 + 4 - 20 add up to 0, so any flat picture scores 0.
    EXPECT_EQ(FocusScore(filter, Bytes(kHalfPixels, 0).data()), 0.0);
    EXPECT_EQ(FocusScore(filter, Bytes(kHalfPixels, 200).data()), 0.0);

    // Texture only in columns 314 to 319 lies outside what the band reads, even in an output whose border holds
    // another picture's values.
    Bytes edge(kHalfPixels, 100);
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 314; x < kHalfWidth; ++x) edge[y * kHalfWidth + x] = ((x + y) % 2) ? 250 : 0;
    // Fills the output with 255 beforehand, so any border pixel that the score took into account
    // would raise it above 0.
    std::memset(filter.output.data, 255, kHalfPixels);
    EXPECT_EQ(FocusScore(filter, edge.data()), 0.0);
}
