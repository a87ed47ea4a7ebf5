// Conversions into the stream layout the engine expects: 24-bit BGR, rows bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {
namespace Capture {

// A still picture, rows top-down: 1 channel (grey) or 3 channels (R, G, B).
struct SourceImage {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> pixels;
};

// How YUYV luma becomes grey: taken as it is, or expanded from the video range 16..235 to 0..255.
enum class LumaRange { Full, Limited };

// Scales `image` (nearest neighbour) to width x height and writes it as BGR bottom-up into `bgr`,
// which must hold width * height * 3 bytes. An empty image gives a black frame.
void RenderSourceImage(const SourceImage& image, int width, int height, std::uint8_t* bgr);

// Grey (1 byte a pixel, rows of `stride` bytes, top-down) to BGR bottom-up with grey in all three bytes.
// Returns false, writing nothing, when `length` is too short for the picture or the stride is below the width.
bool ConvertGreyToBgr(const std::uint8_t* grey, std::size_t length, int width, int height, std::size_t stride,
                      std::uint8_t* bgr);

// YUYV 4:2:2 (Y0 U Y1 V, rows of `stride` bytes, top-down) to BGR bottom-up, the luma in all three bytes
// (the engine works on grey). `width` must be even. Returns false, writing nothing, when `length` is too short,
// the width is odd or the stride is below 2 * width.
bool ConvertYuyvToBgr(const std::uint8_t* yuyv, std::size_t length, int width, int height, std::size_t stride,
                      LumaRange range, std::uint8_t* bgr);

}  // namespace Capture
}  // namespace Platform
