// Grey images for tests: loading and saving that raise, and conversions to the other image types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vigra/stdimage.hxx>

#include "imaging/gray_image.h"
#include "imaging/owned_grey_image.h"

namespace Corvane {
namespace testsupport {

// The owned grey image and the luminance rule live in the image library; tests name them from here too.
using Corvane::GreyImage;
using Corvane::LuminanceOf;

// Raised when an image file cannot be read or written; what() names the file and the reason.
class ImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a PNG or PGM file of at most 4096 x 4096 by the image library's rules (ReadGreyImageFile).
// Raises ImageFileError "PATH: reason" when it is refused.
GreyImage LoadGreyImage(const std::string& path);

// Writes a PNG or PGM file, chosen by the extension (WriteImageFile). Raises ImageFileError "PATH: reason"
// for an empty image, another extension or a failed write.
void SaveGreyImage(const GreyImage& image, const std::string& path);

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
