// Image files: PNG (through libpng) and binary PGM, recognised by their first bytes, read as 8-bit grey.
//
// A file is judged before its pixels are: it must be a regular file (a FIFO or a device is refused without
// blocking), no larger than the largest accepted image can need, of an accepted format, and its header
// must give a size the caller accepts; only then is a pixel buffer allocated. A file the decoder cannot
// read to its end is refused. Every refusal comes with a one-line reason; nothing here raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/owned_grey_image.h"

namespace Corvane {

// The image sizes a caller accepts: width in minWidth..maxWidth and height in minHeight..maxHeight.
struct ImageSizeLimits {
    int minWidth = 1;
    int minHeight = 1;
    int maxWidth = 0;
    int maxHeight = 0;

    // Exactly width x height.
    static constexpr ImageSizeLimits Exactly(int width, int height) { return {width, height, width, height}; }
    // Any size up to maxWidth x maxHeight.
    static constexpr ImageSizeLimits AtMost(int maxWidth, int maxHeight) { return {1, 1, maxWidth, maxHeight}; }
};

// The eye images of the engine and the offline tools.
constexpr ImageSizeLimits kEyeImageSize = ImageSizeLimits::Exactly(640, 480);

// Largest file that can hold an accepted image of these limits (with room for a PNG's other chunks).
std::size_t MaxImageFileBytes(const ImageSizeLimits& limits);

// Decodes an image held in memory. Accepted: PNG of any bit depth and colour type (colour becomes grey by
// LuminanceOf, alpha and transparency are dropped, 16-bit samples are scaled to 8 bits, interlaced files are
// read) and binary PGM (P5) with a maximum grey from 1 to 65535 (scaled to 0..255; 255 keeps the values),
// nothing before or after the pixels. Refused with a reason in `reason` (optional), `image` left empty:
// limits without a positive maximum, other formats (the reason names the accepted ones), a size outside
// the limits, a damaged or incomplete file.
bool DecodeGreyImage(const void* data, std::size_t size, const ImageSizeLimits& limits, GreyImage& image,
                     std::string* reason = nullptr);

// Reads an image file by DecodeGreyImage's rules. The file must be a regular file of at most
// MaxImageFileBytes(limits) bytes; it is opened without blocking. Refused with a reason in `reason`
// (optional, without the path), `image` left empty.
bool ReadGreyImageFile(const std::string& path, const ImageSizeLimits& limits, GreyImage& image,
                       std::string* reason = nullptr);

// 8-bit pixels to write: 1 channel (grey) or 3 (R, G, B), rows top-down without gaps.
struct ImagePixels {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 1;
};

// Encodes as an 8-bit PNG (grey or RGB) into `out`. False with a reason for an empty or inconsistent image.
bool EncodePng(const ImagePixels& pixels, std::string& out, std::string* reason = nullptr);

// Encodes a grey image as binary PGM (maximum grey 255) into `out`. False with a reason for an empty
// image or one that is not grey.
bool EncodePgm(const ImagePixels& pixels, std::string& out, std::string* reason = nullptr);

// Checks that a file name can take an image of `channels` channels: .png (any case) for 1 or 3 channels,
// .pgm for 1. False with a reason otherwise.
bool CheckImageFileName(const std::string& path, int channels, std::string* reason = nullptr);

// Writes the pixels as PNG or PGM, chosen by the name's extension (.png or .pgm, any case), through a
// temporary file in the same folder that replaces `path` only when complete (permissions 0644). False
// with a reason for another extension, a grey-only format given colour, an empty image, a target that
// exists and is not a regular file, or a failed write, which leaves no file behind.
bool WriteImageFile(const std::string& path, const ImagePixels& pixels, std::string* reason = nullptr);
// The same for an owned grey image (refused when its pixel count does not match its size).
bool WriteImageFile(const std::string& path, const GreyImage& image, std::string* reason = nullptr);

}  // namespace Corvane
