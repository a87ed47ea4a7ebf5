/*
 * Tests four groups of helpers. The first are the rounding helpers: Round sends halves away from
 * zero and keeps NaN, and RoundToInt and CheckedToInt throw ImageFilter::CImageFilterError on
 * values that do not fit an int. The second are the fixed-size image buffers and CByteBlock, with
 * their zero fill, 16-byte alignment, row-major at(), pointer swapping and resizing to nothing.
 * The third are the C-style GRAY_IMAGE functions for create, subsample, copy and free, which
 * signal failure by a false return, except for memory exhaustion in create. The last are the
 * exception classes, each of which carries its own text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/exceptions.h"
#include "imaging/gray_image.h"
#include "imaging/image_buffer.h"
#include "imaging/round.h"

using namespace Corvane;

TEST(Round, HalvesGoAwayFromZero)
{
    // The largest double below 0.5 is expected to round to 1, which is what adding 0.5 to it gives
    // in double arithmetic.
    const struct { double in, out; } cases[] = {
        {2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.5, -1}, {0.49999999999999994, 1}, {-1.49, -1}, {7.0, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(Round(std::nan(""))));
}

TEST(Round, CheckedConversionRefusesNonFinite)
{
    EXPECT_EQ(RoundToInt(-3.5), -4);
    EXPECT_THROW(RoundToInt(std::nan("")), ImageFilter::CImageFilterError);
    // 1e12 lies beyond the int range, so the checked conversion throws instead of overflowing.
    EXPECT_THROW(RoundToInt(1e12), ImageFilter::CImageFilterError);
    EXPECT_THROW(CheckedToInt(std::numeric_limits<double>::infinity()), ImageFilter::CImageFilterError);
}

TEST(ImageBuffer, ZeroFilledAlignedAndSwappable)
{
    // The big buffers are neither copy-constructible nor copy-assignable, which these checks
    // enforce at compile time.
    static_assert(!std::is_copy_constructible_v<CImage640x480>);
    static_assert(!std::is_copy_assignable_v<CImage640x480>);
    CImage320x240 a, b;
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.count, 320u * 240u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data) % 16, 0u);
    for (std::uint32_t i = 0; i < a.count; ++i) ASSERT_EQ(a.data[i], 0);
    // at(x, y) indexes the row-major data, here y · 320 + x.
    a.at(3, 2) = 9;
    EXPECT_EQ(a.data[2 * 320 + 3], 9);
    unsigned char* pa = a.data;
    // Swap exchanges the data pointers, so b now owns a's memory and the value 9, and a has b's
    // zero-filled block.
    a.Swap(b);
    EXPECT_EQ(b.data, pa);
    EXPECT_EQ(b.at(3, 2), 9);
    EXPECT_EQ(a.at(3, 2), 0);
}

TEST(ImageBuffer, ByteBlockResizes)
{
    CByteBlock block;
    EXPECT_EQ(block.count, 0u);
    EXPECT_EQ(block.data, nullptr);
    ASSERT_TRUE(block.Resize(100));
    EXPECT_EQ(block.count, 100u);
    // Resizing to 0 releases the block and leaves data null.
    ASSERT_TRUE(block.Resize(0));
    EXPECT_EQ(block.data, nullptr);
}

namespace {
GRAY_IMAGE* Pattern(std::uint32_t w, std::uint32_t h)
{
    GRAY_IMAGE* img = CreateGrayImage(w, h, false);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) img->data[y * w + x] = static_cast<unsigned char>((x + 3 * y) % 256);
    return img;
}
}  // namespace

TEST(GrayImage, SubsampleKeepsEveryFactorthPixelAndChecksSize)
{
    GRAY_IMAGE* src = Pattern(640, 480);
    GRAY_IMAGE* dst = CreateGrayImage(160, 120, true);
    ASSERT_TRUE(SubsampleGrayImage(src, 4, dst));
    for (std::uint32_t r = 0; r < 120; ++r)
        for (std::uint32_t c = 0; c < 160; ++c) ASSERT_EQ(dst->data[r * 160 + c], src->data[r * 4 * 640 + c * 4]);

    GRAY_IMAGE* wrong = CreateGrayImage(161, 120, true);
    // The destination must be exactly the source size divided by the factor; 161 is not 640 / 4,
    // so the call fails and writes nothing.
    EXPECT_FALSE(SubsampleGrayImage(src, 4, wrong));
    for (std::uint32_t i = 0; i < 161u * 120u; ++i) ASSERT_EQ(wrong->data[i], 0);
    // A zero or negative factor and a null source are refused with false, not an exception.
    EXPECT_FALSE(SubsampleGrayImage(src, 0, dst));
    EXPECT_FALSE(SubsampleGrayImage(src, -2, dst));
    EXPECT_FALSE(SubsampleGrayImage(nullptr, 4, dst));
    FreeGrayImage(&src);
    FreeGrayImage(&dst);
    FreeGrayImage(&wrong);
}

TEST(GrayImage, CopyTakesSourceSizeAndFreeNullsPointer)
{
    GRAY_IMAGE* src = Pattern(7, 5);
    GRAY_IMAGE* dst = CreateGrayImage(2, 2, true);
    // The copy resizes the 2 x 2 destination to the source's 7 x 5.
    ASSERT_TRUE(CopyGrayImage(src, dst));
    EXPECT_EQ(dst->width, 7u);
    EXPECT_EQ(dst->height, 5u);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(dst->data[i], src->data[i]);
    EXPECT_FALSE(CopyGrayImage(nullptr, dst));
    FreeGrayImage(&src);
    FreeGrayImage(&dst);
    // FreeGrayImage nulls the caller's pointer, so a second free of the same variable does
    // nothing.
    EXPECT_EQ(dst, nullptr);
    FreeGrayImage(&dst);  // already null: nothing happens
    FreeGrayImage(nullptr);
}

TEST(GrayImage, CreateRaisesWithItsTextWhenMemoryRunsOut)
{
    try {
        // A request this large cannot be met, so CreateGrayImage throws CImageError.
        GRAY_IMAGE* img = CreateGrayImage(0xFFFFFFFFu, 0xFFFFFFFFu, false);
        FreeGrayImage(&img);
        // Reached only if the allocation unexpectedly succeeded.
        FAIL() << "expected CImageError";
    } catch (const Image::CImageError& e) {
        EXPECT_STREQ(e.what(), "Unable to allocate image memory for size (r,c): (4294967295, 4294967295)");
    }
}

TEST(Exceptions, AreaClassesAreDistinctAndCarryTheirText)
{
    try {
        // A filter error derives from CBasicException but not from CUtilsError, so the first
        // handler must not catch it.
        ThrowImageFilterError();
    } catch (const Utils::CUtilsError&) {
        FAIL() << "a filter error must not be caught as a utils error";
    } catch (const Utils::CBasicException& e) {
        EXPECT_STREQ(e.what(), "CAUSE");
    }
    try {
        throw Segmentation::CSegmentationError("no pupil");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "no pupil");
    }
    EXPECT_THROW(ThrowUtilsError(), Utils::CUtilsError);
    EXPECT_THROW(ThrowImageError(), Image::CImageError);
    // Each area error is caught through its common bases, CBasicException or std::exception.
    EXPECT_THROW(throw TemplateIO::CTemplateIOError(), Utils::CBasicException);
    EXPECT_THROW(throw EyelidFinder::CEyelidFinderError(), std::exception);
}
