// Grey images for tests and tools: an owned 8-bit image, file loading and saving, and conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/gray_image.h"

namespace Corvane {
namespace testsupport {

// An 8-bit grey image that owns its pixels, row-major without gaps.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GreyImage() = default;
    // A width x height image filled with `fill`. Raises std::invalid_argument on a negative or too large size.
    GreyImage(int width, int height, std::uint8_t fill = 0);

    bool empty() const { return pixels.empty(); }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Pixel at column x, row y. Raises std::out_of_range outside the image.
    std::uint8_t& at(int x, int y) { return pixels[index(x, y)]; }
    std::uint8_t at(int x, int y) const { return pixels[index(x, y)]; }

private:
    std::size_t index(int x, int y) const;
};

// Raised when an image file cannot be read or written; what() names the file.
class ImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads an image file (PNG, BMP, JPEG, PGM and the other formats VIGRA reads) as 8-bit grey.
// A colour file becomes grey by luminance (0.299 R + 0.587 G + 0.114 B, rounded); an alpha band is ignored.
// Raises ImageFileError for a missing or unreadable file and for pixel types other than 8-bit.
GreyImage LoadGreyImage(const std::string& path);

// Saves an image in the format named by the file's extension (.png, .bmp, .jpg/.jpeg, .pgm, ...).
// Raises ImageFileError for an empty image, an unknown extension or a failed write.
void SaveGreyImage(const GreyImage& image, const std::string& path);

// Grey value of one colour pixel, by the luminance weights above; equal channels give that value back.
std::uint8_t LuminanceOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Owning pointer to an engine grey image, released with FreeGrayImage.
struct GrayImageDeleter {
    void operator()(GRAY_IMAGE* image) const;
};
using GrayImagePtr = std::unique_ptr<GRAY_IMAGE, GrayImageDeleter>;

// Conversions below raise std::invalid_argument when an image's pixel count does not match its size.

// Copies into a new engine grey image. Raises Image::CImageError when the allocation fails.
GrayImagePtr ToGrayImage(const GreyImage& image);
// Copies an engine grey image. Raises std::invalid_argument when its pixels are null but its size is not 0.
GreyImage FromGrayImage(const GRAY_IMAGE& image);

// Copies into / out of a VIGRA 8-bit image.
vigra::BImage ToVigraImage(const GreyImage& image);
GreyImage FromVigraImage(const vigra::BImage& image);

// The camera's frame layout: 3 bytes per pixel in B, G, R order, the last image row first, no row padding.
// Writes the grey image into `frame` with B = G = R. Raises std::invalid_argument for an empty image or
// unless frameSize is exactly width * height * 3.
void WriteBottomUpBgr24(const GreyImage& image, std::uint8_t* frame, std::size_t frameSize);
// The same into a new buffer of width * height * 3 bytes (921,600 for 640 x 480).
std::vector<std::uint8_t> ToBottomUpBgr24(const GreyImage& image);
// Reads such a frame back to grey (luminance). Raises std::invalid_argument unless frameSize is exactly
// width * height * 3 and the size is positive.
GreyImage FromBottomUpBgr24(const std::uint8_t* frame, std::size_t frameSize, int width, int height);

}  // namespace testsupport
}  // namespace Corvane
