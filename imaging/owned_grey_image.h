// An 8-bit grey image that owns its pixels: what image files are read into and written from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane {

// Longest side of any owned image; keeps width * height * 4 far inside a 64-bit size.
constexpr int kMaxOwnedImageSide = 1 << 15;

// An 8-bit grey image, row-major without gaps.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GreyImage() = default;
    // A width x height image filled with `fill`. Raises std::invalid_argument for a negative size or a side
    // above kMaxOwnedImageSide.
    GreyImage(int width, int height, std::uint8_t fill = 0);

    bool empty() const { return pixels.empty(); }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Pixel at column x, row y. Raises std::out_of_range outside the image.
    std::uint8_t& at(int x, int y) { return pixels[index(x, y)]; }
    std::uint8_t at(int x, int y) const { return pixels[index(x, y)]; }
    // True when the size is allowed and the pixel count matches it (the fields are public).
    bool wellFormed() const;

private:
    std::size_t index(int x, int y) const;
};

// Grey value of one colour pixel: 0.299 R + 0.587 G + 0.114 B, rounded; equal channels give that value back.
std::uint8_t LuminanceOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace Corvane
