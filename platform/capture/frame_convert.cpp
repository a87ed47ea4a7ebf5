/*
 * Turns pictures into the engine's frame layout, 24-bit BGR with the bottom row first. A still
 * image is scaled by nearest neighbour and its channels reordered. Grey and YUYV camera buffers
 * are walked row by row through their stride, with the luma written into all three bytes. The
 * buffer converters check their input first and return false without writing anything when it does
 * not fit.
 */
#include "platform/capture/frame_convert.h"

#include <algorithm>
#include <cstring>

namespace Platform {
namespace Capture {

void RenderSourceImage(const SourceImage& image, int width, int height, std::uint8_t* bgr)
{
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    // Usable means a positive size, 1 or 3 channels and at least width x height x channels bytes;
    // anything else, not only an empty image, gives the black frame.
    const bool usable = image.width > 0 && image.height > 0 && (image.channels == 1 || image.channels == 3) &&
                        image.pixels.size() >= static_cast<std::size_t>(image.width) * image.height * image.channels;
    if (!usable) {
        std::memset(bgr, 0, bytes);
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Nearest neighbour by integer division: a 960-row image on a 480-row frame reads source
        // row 2y. The 64-bit product keeps y times the image height from overflowing int.
        const int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
        // Row 0 of the stream is the bottom row of the picture.
        std::uint8_t* out = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(sy) * image.width * image.channels;
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
            const std::uint8_t* p = row + static_cast<std::size_t>(sx) * image.channels;
            if (image.channels == 1) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = p[0];
            } else {
                // Source order is R, G, B, so the bytes are reversed into B, G, R.
                out[3 * x] = p[2];
                out[3 * x + 1] = p[1];
                out[3 * x + 2] = p[0];
            }
        }
    }
}

bool ConvertGreyToBgr(const std::uint8_t* grey, std::size_t length, int width, int height, std::size_t stride,
                      std::uint8_t* bgr)
{
    if (!grey || !bgr || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width)) return false;
    // The last row needs only `width` bytes, not a full stride: 640 x 480 with stride 640 needs
    // 639 x 480 + 640 = 307200 bytes.
    if (length < stride * (height - 1) + width) return false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = grey + stride * y;
        std::uint8_t* out = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
    return true;
}

namespace {

std::uint8_t ExpandLimited(std::uint8_t y)
{
    // 255 / 219 in 16.16 fixed point, rounded; clamp to the byte range.
    const int v = ((static_cast<int>(y) - 16) * 76309 + 32768) >> 16;
    // Example: 16 gives 0 and 235 gives 255; values below 16 come out negative and clamp to 0.
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

bool ConvertYuyvToBgr(const std::uint8_t* yuyv, std::size_t length, int width, int height, std::size_t stride,
                      LumaRange range, std::uint8_t* bgr)
{
    if (!yuyv || !bgr || width <= 0 || height <= 0 || width % 2 != 0) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    if (stride < rowBytes || length < stride * (height - 1) + rowBytes) return false;
    // One entry per possible luma byte, built once per call so the range is not tested for each
    // pixel.
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = range == LumaRange::Full ? static_cast<std::uint8_t>(v) : ExpandLimited(static_cast<std::uint8_t>(v));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = yuyv + stride * y;
        std::uint8_t* out = bgr + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Luma sits at the even bytes (Y0 at 0 and Y1 at 2 of each four-byte pair), so byte 2x
            // is the Y of pixel x; U and V are skipped.
            const std::uint8_t g = table[in[2 * x]];
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
        }
    }
    return true;
}

}  // namespace Capture
}  // namespace Platform
