/*
 * Checks the built-in watermark run tables and CPreviewOverlay, which applies a table to an image
 * buffer. Decode expands a table of skip/mark pairs into a per-pixel mask, and that mask is the
 * reference each Apply result is compared against. An overlay is built from a table, then Apply
 * replaces each marked byte with Lookup of its value. Grey mode uses one byte per pixel and colour
 * mode uses three. Tables that are missing, empty, odd-length or reach past the buffer are checked
 * for what they must leave untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/api/preview_overlay.h"
#include "engine/api/watermark_tables.h"

using namespace Corvane;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 640 × 480 = 307200 pixels.
constexpr std::size_t kPixels = kWidth * kHeight;

// The pixels a run table marks, in buffer order; empty when the table walks past the frame.
std::vector<bool> Decode(const std::uint32_t* runs, std::uint32_t count)
{
    std::vector<bool> marked(kPixels, false);
    std::size_t position = 0;
    // Values are read in pairs and a trailing unpaired value is ignored. Each skip advances
    // position, then the run marks that many pixels; for example, {2, 3} marks pixels 2, 3 and 4.
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
        position += runs[i];
        if (position + runs[i + 1] > kPixels) return {};
        for (std::uint32_t k = 0; k < runs[i + 1]; ++k) marked[position++] = true;
    }
    return marked;
}

}  // namespace

TEST(Watermark, BuiltInTablesHaveTheirSizesAndAreRowReversedTwins)
{
    EXPECT_EQ(sizeof kStreamedFrameWatermarkRuns / sizeof(std::uint32_t), 31602u);
    EXPECT_EQ(sizeof kGreyImageWatermarkRuns / sizeof(std::uint32_t), 31606u);

    // Decode returns an empty vector for a table that walks past the frame, so these size checks
    // also prove both tables stay inside 640×480.
    const auto frame = Decode(kStreamedFrameWatermarkRuns, kStreamedFrameWatermarkCount);
    const auto grey = Decode(kGreyImageWatermarkRuns, kGreyImageWatermarkCount);
    ASSERT_EQ(frame.size(), kPixels);
    ASSERT_EQ(grey.size(), kPixels);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), true), 51051);
    EXPECT_EQ(std::count(grey.begin(), grey.end(), true), 51051);
    // Row y of the frame mask must equal row 479 − y of the grey mask, pixel by pixel.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(frame[std::size_t(y) * kWidth + x], grey[std::size_t(kHeight - 1 - y) * kWidth + x])
                << "x " << x << " y " << y;

    // Runs are whole: no zero-length runs, and only the first skip may be 0.
    for (const auto* table : {kStreamedFrameWatermarkRuns, kGreyImageWatermarkRuns}) {
        const std::uint32_t count =
            table == kGreyImageWatermarkRuns ? kGreyImageWatermarkCount : kStreamedFrameWatermarkCount;
        // Every run length must be positive. Every skip except the first must be positive too, so
        // two runs never touch.
        for (std::uint32_t i = 0; i < count; i += 2) {
            EXPECT_GT(table[i + 1], 0u);
            if (i > 0) {
                EXPECT_GT(table[i], 0u);
            }
        }
    }
}

TEST(Watermark, LookupLiftsEveryValue)
{
    CPreviewOverlay overlay;
    overlay.Build(kGreyImageWatermarkRuns, kGreyImageWatermarkCount, false);
    EXPECT_EQ(overlay.Lookup(0), 63);
    EXPECT_EQ(overlay.Lookup(128), 159);
    EXPECT_EQ(overlay.Lookup(255), 254);
    // Integer division: v = 255 gives 63 + 765 / 4 = 63 + 191 = 254, and v = 0 gives 63.
    for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(overlay.Lookup(std::uint8_t(v)), 63 + 3 * v / 4) << v;
}

TEST(Watermark, GreyTableChangesExactlyItsPixels)
{
    CPreviewOverlay overlay;
    overlay.Build(kGreyImageWatermarkRuns, kGreyImageWatermarkCount, false);
    const auto marked = Decode(kGreyImageWatermarkRuns, kGreyImageWatermarkCount);
    // Lookup(0) = 63 and Lookup(255) = 254, so at both levels every marked pixel changes and the
    // changed count equals the mask's 51051.
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{255}}) {
        std::vector<std::uint8_t> image(kPixels, level);
        overlay.Apply(image.data(), image.size(), CPreviewOverlay::kModeGrey);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < kPixels; ++i) {
            ASSERT_EQ(image[i], marked[i] ? overlay.Lookup(level) : level) << i;
            changed += image[i] != level;
        }
        EXPECT_EQ(changed, 51051u);
    }
}

TEST(Watermark, FrameTableChangesThreeBytesPerPixel)
{
    CPreviewOverlay overlay;
    overlay.Build(kStreamedFrameWatermarkRuns, kStreamedFrameWatermarkCount, false);
    const auto marked = Decode(kStreamedFrameWatermarkRuns, kStreamedFrameWatermarkCount);
    std::vector<std::uint8_t> frame(kPixels * 3);
    // The bytes count 0..255 and wrap. Byte i belongs to pixel i / 3, so all three bytes of a
    // marked pixel must be lifted.
    std::iota(frame.begin(), frame.end(), std::uint8_t{0});
    const auto original = frame;
    overlay.Apply(frame.data(), frame.size(), CPreviewOverlay::kModeColour);
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], marked[i / 3] ? overlay.Lookup(original[i]) : original[i]) << i;
}

TEST(Watermark, NothingWithoutATableOrWithAnUnknownMode)
{
    std::vector<std::uint8_t> image(kPixels, 200);
    const auto original = image;
    CPreviewOverlay overlay;
    overlay.Apply(image.data(), image.size(), CPreviewOverlay::kModeGrey);  // never built
    overlay.Build(kGreyImageWatermarkRuns, 0, false);
    overlay.Apply(image.data(), image.size(), CPreviewOverlay::kModeGrey);  // empty table
    overlay.Build(nullptr, 10, false);
    overlay.Apply(image.data(), image.size(), CPreviewOverlay::kModeGrey);  // missing table
    overlay.Build(kGreyImageWatermarkRuns, kGreyImageWatermarkCount, false);
    // Mode 2 is neither grey nor colour, and the null buffer that follows must also be ignored.
    overlay.Apply(image.data(), image.size(), 2);
    overlay.Apply(nullptr, image.size(), CPreviewOverlay::kModeGrey);
    EXPECT_EQ(image, original);
}

TEST(Watermark, TablesThatReachPastTheBufferStopAtItsEnd)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> runs;
        int mode;
        std::size_t length;
        std::size_t firstChanged, changed;  // bytes
    };
    const std::vector<Case> cases = {
        {"run past the end", {0, 400000}, CPreviewOverlay::kModeGrey, kPixels, 0, kPixels},
        {"skip past the end", {500000, 10}, CPreviewOverlay::kModeGrey, kPixels, 0, 0},
        {"skip to the very end", {100, 5}, CPreviewOverlay::kModeGrey, 100, 0, 0},
        {"second pair clipped", {2, 3, 4, 100}, CPreviewOverlay::kModeGrey, 12, 2, 6},
        {"colour run clipped mid-pixel", {1, 10}, CPreviewOverlay::kModeColour, 10, 3, 7},
        {"odd count ignores the last value", {2, 3, 5}, CPreviewOverlay::kModeGrey, 20, 2, 3},
        {"huge values", {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1}, CPreviewOverlay::kModeColour, 64, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* owned = new std::uint32_t[c.runs.size()];
        std::copy(c.runs.begin(), c.runs.end(), owned);
        CPreviewOverlay overlay;
        overlay.Build(owned, std::uint32_t(c.runs.size()), true);  // freed by the overlay

        // The buffer starts at 0 and Lookup(0) is 63, so every written byte shows as nonzero. The
        // 16 guard bytes reveal any write past length.
        std::vector<std::uint8_t> buffer(c.length + 16, 0);  // 16 guard bytes after the buffer
        overlay.Apply(buffer.data(), c.length, c.mode);
        std::size_t changed = 0, first = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (buffer[i] != 0) {
                if (changed++ == 0) first = i;
                EXPECT_LT(i, c.length);
            }
        EXPECT_EQ(changed, c.changed);
        if (c.changed) {
            EXPECT_EQ(first, c.firstChanged);
        }
    }
}
