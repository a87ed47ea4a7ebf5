// The selected-image bitmap: grey pixels from the frame bytes, the lime circle 2 px wide, and records
// that cannot be read.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/capture_bitmap.h"

using namespace BT_Lib::IRIS;

namespace {

// Pixels are stored row by row, width to a row, so (x, y) is at y * width + x.
std::uint32_t At(const Bitmap& b, int x, int y) { return b.pixels[static_cast<std::size_t>(y) * b.width + x]; }

}  // namespace

TEST(CaptureBitmap, GreyPixelsInOrderAndTheIrisCircleInLime)
{
    // Width and height differ, so a bitmap built with the two swapped would fail the size and
    // corner checks.
    const int w = 64, h = 48;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 251);
    // The last three values are the circle's centre (30, 20) and its radius 10, as the checks
    // below read them.
    const IRIS_IMAGE_INFO info{image.data(), w, h, 30, 20, 10};
    const auto bitmap = Make_Capture_Bitmap(info);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, w);
    ASSERT_EQ(bitmap->height, h);
    const auto grey = [&](int x, int y) {
        const std::uint32_t v = image[static_cast<std::size_t>(y) * w + x];
        // An opaque grey, with the frame byte in each of red, green and blue under a full alpha
        // byte; for example 0x2A gives 0xFF2A2A2A.
        return 0xFF000000u | v << 16 | v << 8 | v;
    };
    EXPECT_EQ(At(*bitmap, 30, 20), grey(30, 20)) << "centre";
    EXPECT_EQ(At(*bitmap, 0, 0), grey(0, 0));
    EXPECT_EQ(At(*bitmap, 63, 47), grey(63, 47)) << "rows of nWidth bytes, read in order";
    // The pen covers radii 9 to 11 on each axis, while radii 8 and 12, checked next, keep the
    // frame's grey.
    for (int d : {-1, 0, 1}) {
        EXPECT_EQ(At(*bitmap, 30 + 10 + d, 20), kCircleColour) << "right, radius " << 10 + d;
        EXPECT_EQ(At(*bitmap, 30 - 10 - d, 20), kCircleColour) << "left, radius " << 10 + d;
        EXPECT_EQ(At(*bitmap, 30, 20 + 10 + d), kCircleColour) << "below, radius " << 10 + d;
    }
    EXPECT_EQ(At(*bitmap, 30 + 12, 20), grey(42, 20)) << "outside the pen";
    EXPECT_EQ(At(*bitmap, 30 + 8, 20), grey(38, 20)) << "inside the pen";
    // (37, 27) lies 7 px right of and 7 px below the centre, a distance of sqrt(98), about 9.9, so
    // it falls in the pen.
    EXPECT_EQ(At(*bitmap, 37, 27), kCircleColour) << "on the diagonal, radius 9.9";
}

TEST(CaptureBitmap, CirclesReachingOutsideAreClippedAndBadRecordsRefused)
{
    std::vector<std::uint8_t> image(16 * 16, 7);
    const IRIS_IMAGE_INFO outside{image.data(), 16, 16, -1000, 2000000000, 2000000000};
    ASSERT_TRUE(Make_Capture_Bitmap(outside));  // drawn without reading or writing outside
    const IRIS_IMAGE_INFO negative{image.data(), 16, 16, 8, 8, -5};
    // A negative radius draws nothing, so the centre keeps the frame's grey 7.
    EXPECT_EQ(At(*Make_Capture_Bitmap(negative), 8, 8), 0xFF070707u);

    // These are refused: no pixels, zero width, negative height, and a width past kMaxCaptureSide.
    const IRIS_IMAGE_INFO refused[] = {
        {nullptr, 16, 16, 8, 8, 4},
        {image.data(), 0, 16, 8, 8, 4},
        {image.data(), 16, -1, 8, 8, 4},
        {image.data(), kMaxCaptureSide + 1, 1, 8, 8, 4},
    };
    for (const IRIS_IMAGE_INFO& info : refused) EXPECT_FALSE(Make_Capture_Bitmap(info));
}
