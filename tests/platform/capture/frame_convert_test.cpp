/*
 * Checks the capture frame converters. YUYV and grey frames become bottom-up BGR with the luma in
 * all three channels, and limited-range luma is stretched to full range and clamped. Buffers too
 * small for the stated size or stride are refused before anything is written. RenderSourceImage
 * scales a top-down image into a bottom-up BGR frame. A Guid test checks parsing, printing and the
 * 16-byte form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/capture/frame_convert.h"
#include "platform/capture/guid.h"

using namespace Platform::Capture;

namespace {

// Pixel (x, y) of a BGR bottom-up frame, y counted from the top of the picture.
const std::uint8_t* PixelFromTop(const std::vector<std::uint8_t>& bgr, int width, int height, int x, int y)
{
    // The frame is bottom-up, so picture row y is stored as row height - 1 - y; with height 2, y =
    // 0 lies at stored row 1, offset (width + x) * 3.
    return bgr.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
}

}  // namespace

TEST(FrameConvert, YuyvBecomesBottomUpLumaInEveryChannel)
{
    const int width = 4;
    const int height = 2;
    // The padding bytes stay 0xEE, so treating them as pixels would show up in the results.
    const std::size_t stride = 12;  // 8 bytes of pixels and 4 of padding
    std::vector<std::uint8_t> yuyv(stride * height, 0xEE);
    // Row 0 lumas 10, 20, 30, 40; row 1 lumas 50, 60, 70, 80; chroma bytes must be ignored.
    const std::uint8_t rows[2][8] = {{10, 200, 20, 90, 30, 200, 40, 90}, {50, 1, 60, 2, 70, 3, 80, 4}};
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 8; ++i) yuyv[stride * y + i] = rows[y][i];

    std::vector<std::uint8_t> bgr(width * height * 3, 0);
    // The stride of 12 is larger than the 8-byte row, so the converter must step by the stride and
    // not by width * 2.
    ASSERT_TRUE(ConvertYuyvToBgr(yuyv.data(), yuyv.size(), width, height, stride, LumaRange::Full, bgr.data()));
    const std::uint8_t expected[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = PixelFromTop(bgr, width, height, x, y);
            EXPECT_EQ(p[0], expected[y][x]) << x << "," << y;
            EXPECT_EQ(p[1], expected[y][x]);
            EXPECT_EQ(p[2], expected[y][x]);
        }
    // The first bytes of the frame are the bottom row of the picture.
    EXPECT_EQ(bgr[0], 50);
}

TEST(FrameConvert, LimitedLumaIsExpandedToFullRange)
{
    const std::uint8_t yuyv[8] = {16, 128, 235, 128, 0, 128, 255, 128};
    std::uint8_t bgr[4 * 3];
    // Every second byte is luma, so the four pixels carry 16, 235, 0 and 255; in limited range 16
    // maps to 0 and 235 to 255.
    ASSERT_TRUE(ConvertYuyvToBgr(yuyv, sizeof yuyv, 4, 1, 8, LumaRange::Limited, bgr));
    EXPECT_EQ(bgr[0], 0);     // black level
    EXPECT_EQ(bgr[3], 255);   // white level
    EXPECT_EQ(bgr[6], 0);     // below black is clamped
    EXPECT_EQ(bgr[9], 255);   // above white is clamped
}

TEST(FrameConvert, RefusesBuffersThatDoNotHoldThePicture)
{
    // A 640x480 YUYV frame needs 2 bytes per pixel (614400 in all); BGR output needs 3 bytes per
    // pixel.
    std::vector<std::uint8_t> src(640 * 2 * 480, 0);
    std::vector<std::uint8_t> bgr(640 * 480 * 3, 7);
    struct Case {
        std::size_t length;
        int width;
        std::size_t stride;
    } cases[] = {
        {src.size() - 1, 640, 1280},  // one byte short
        {src.size(), 641, 1282},      // odd width
        {src.size(), 640, 1000},      // stride below the row
    };
    // Each case must be refused: a buffer one byte short, an odd width (YUYV carries two pixels in
    // four bytes), or a stride below width * 2 (1000 < 1280). bgr still holding 7 shows nothing
    // was written.
    for (const auto& c : cases) {
        EXPECT_FALSE(ConvertYuyvToBgr(src.data(), c.length, c.width, 480, c.stride, LumaRange::Full, bgr.data()));
        EXPECT_EQ(bgr[0], 7) << "nothing written";
    }
    // Grey uses one byte per pixel, so 640 * 480 = 307200 bytes is just enough and one byte less
    // is refused.
    EXPECT_FALSE(ConvertGreyToBgr(src.data(), 640 * 480 - 1, 640, 480, 640, bgr.data()));
    EXPECT_TRUE(ConvertGreyToBgr(src.data(), 640 * 480, 640, 480, 640, bgr.data()));
}

TEST(FrameConvert, SourceImagesAreScaledFlippedAndStoredAsBgr)
{
    SourceImage rgb;
    rgb.width = 2;
    rgb.height = 2;
    rgb.channels = 3;
    // top-left red, top-right green, bottom-left blue, bottom-right white
    rgb.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<std::uint8_t> bgr(8 * 4 * 3);
    // Scaling 2x2 up to 8x4 gives each source pixel a 4x2 block, so the probes at (0,0), (7,1) and
    // (3,3) fall in the red, green and blue quarters; the expected values are in B, G, R order.
    RenderSourceImage(rgb, 8, 4, bgr.data());
    const std::uint8_t* topLeft = PixelFromTop(bgr, 8, 4, 0, 0);
    const std::uint8_t* topRight = PixelFromTop(bgr, 8, 4, 7, 1);
    const std::uint8_t* bottomLeft = PixelFromTop(bgr, 8, 4, 3, 3);
    EXPECT_EQ((std::vector<int>{topLeft[0], topLeft[1], topLeft[2]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{topRight[0], topRight[1], topRight[2]}), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ((std::vector<int>{bottomLeft[0], bottomLeft[1], bottomLeft[2]}), (std::vector<int>{255, 0, 0}));

    SourceImage empty;
    std::fill(bgr.begin(), bgr.end(), 9);
    // An image with no pixels makes the frame black instead of leaving the old content.
    RenderSourceImage(empty, 8, 4, bgr.data());
    EXPECT_EQ(bgr[0], 0);
}

TEST(Guid, TextAndByteFormsRoundTrip)
{
    // constexpr requires that Parse can run at compile time.
    constexpr Guid g = Guid::Parse("{A917C75D-4119-11DA-AE0E-000D56AC7B4C}");
    EXPECT_EQ(g.ToString(), "{A917C75D-4119-11DA-AE0E-000D56AC7B4C}");
    // Parsing accepts lower case without braces, while ToString prints upper case inside braces.
    EXPECT_EQ(Guid::Parse("a917c75d-4119-11da-ae0e-000d56ac7b4c"), g);
    std::uint8_t bytes[16];
    g.ToLittleEndianBytes(bytes);
    EXPECT_EQ(bytes[0], 0x5D);  // first field little-endian
    EXPECT_EQ(bytes[8], 0xAE);  // last eight bytes in order
    EXPECT_EQ(Guid::FromLittleEndianBytes(bytes), g);
    // Each bad input differs from the good form in one way: it is empty, one digit short, uses a
    // wrong separator, or contains a non-hexadecimal digit.
    for (const char* bad : {"", "{A917C75D-4119-11DA-AE0E-000D56AC7B4}", "{A917C75D_4119-11DA-AE0E-000D56AC7B4C}",
                            "{G917C75D-4119-11DA-AE0E-000D56AC7B4C}"})
        EXPECT_THROW(Guid::Parse(bad), std::invalid_argument) << bad;
}
