/*
 * Converts grey images between the owned GreyImage, the engine's GRAY_IMAGE, VIGRA 8-bit images
 * and the camera's bottom-up BGR24 frames. It also loads and saves image files, raising on
 * failure. Conversions out of a GreyImage first check that its pixel count matches its size,
 * because its fields are public. Conversions into one bound the size before allocating.
 * LoadGreyImage and SaveGreyImage turn the image library's reason strings into ImageFileError
 * messages that start with the path.
 */
#include "testsupport/image_io.h"

#include <cstring>

#include "imaging/exceptions.h"
#include "imaging/image_file.h"

namespace Corvane {
namespace testsupport {

namespace {

constexpr int kMaxSide = kMaxOwnedImageSide;

void CheckSize(int width, int height)
{
    // Bounds each side before the product sizes a buffer, so a bad width or height cannot ask for
    // a huge or negative allocation.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("image size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is negative or too large");
}

// The fields are public: refuse an image whose pixel count does not match its size before copying it.
void CheckWellFormed(const GreyImage& image)
{
    if (!image.wellFormed())
        throw std::invalid_argument("image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                    " holds " + std::to_string(image.pixels.size()) + " pixels");
}

std::size_t FrameBytes(int width, int height)
{
    // Multiplies in size_t: 640 x 480 x 3 gives 921600, and larger sides cannot overflow int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u;
}

}  // namespace

GreyImage LoadGreyImage(const std::string& path)
{
    GreyImage image;
    std::string reason;
    // The 4096 x 4096 limit is passed to the reader, so an oversized file is refused there with a
    // reason.
    if (!ReadGreyImageFile(path, ImageSizeLimits::AtMost(4096, 4096), image, &reason))
        throw ImageFileError(path + ": " + reason);
    return image;
}

void SaveGreyImage(const GreyImage& image, const std::string& path)
{
    std::string reason;
    // Checked here so an empty image gives this message instead of whatever the writer would
    // report.
    if (image.empty()) throw ImageFileError(path + ": cannot write an empty image");
    if (!WriteImageFile(path, image, &reason)) throw ImageFileError(path + ": " + reason);
}

// unique_ptr calls its deleter only for a non-null pointer.
void GrayImageDeleter::operator()(GRAY_IMAGE* image) const { FreeGrayImage(&image); }

GrayImagePtr ToGrayImage(const GreyImage& image)
{
    CheckWellFormed(image);
    GrayImagePtr out(CreateGrayImage(static_cast<std::uint32_t>(image.width),
                                     static_cast<std::uint32_t>(image.height), false));
    // An image with no pixels copies nothing, so memcpy never gets its data pointer.
    if (!image.pixels.empty()) std::memcpy(out->data, image.pixels.data(), image.pixels.size());
    return out;
}

GreyImage FromGrayImage(const GRAY_IMAGE& image)
{
    // Compared while still unsigned, so a huge engine size cannot turn negative when cast to int.
    if (image.width > static_cast<std::uint32_t>(kMaxSide) || image.height > static_cast<std::uint32_t>(kMaxSide))
        throw std::invalid_argument("grey image is too large to copy");
    GreyImage out(static_cast<int>(image.width), static_cast<int>(image.height));
    // A zero-sized engine image is accepted even when its data pointer is null.
    if (out.pixels.empty()) return out;
    if (!image.data) throw std::invalid_argument("grey image has a size but no pixels");
    std::memcpy(out.pixels.data(), image.data, out.pixels.size());
    return out;
}

vigra::BImage ToVigraImage(const GreyImage& image)
{
    CheckWellFormed(image);
    vigra::BImage out(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out(x, y) = image.at(x, y);
    return out;
}

GreyImage FromVigraImage(const vigra::BImage& image)
{
    GreyImage out(image.width(), image.height());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.at(x, y) = image(x, y);
    return out;
}

void WriteBottomUpBgr24(const GreyImage& image, std::uint8_t* frame, std::size_t frameSize)
{
    CheckWellFormed(image);
    // The length must match exactly: a 640 x 480 image needs 921600 bytes, no more and no fewer.
    if (!frame || image.empty() || frameSize != FrameBytes(image.width, image.height))
        throw std::invalid_argument("frame of " + std::to_string(frameSize) + " bytes does not fit a " +
                                    std::to_string(image.width) + " x " + std::to_string(image.height) +
                                    " BGR24 frame");
    for (int row = 0; row < image.height; ++row) {
        // Frame row 0 takes the image's last row. For height 480 it copies image row 479.
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width;
        std::uint8_t* dst = frame + static_cast<std::size_t>(row) * image.width * 3u;
        for (int x = 0; x < image.width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = src[x];
    }
}

std::vector<std::uint8_t> ToBottomUpBgr24(const GreyImage& image)
{
    std::vector<std::uint8_t> frame(FrameBytes(image.width, image.height));
    WriteBottomUpBgr24(image, frame.data(), frame.size());
    return frame;
}

GreyImage FromBottomUpBgr24(const std::uint8_t* frame, std::size_t frameSize, int width, int height)
{
    CheckSize(width, height);
    // CheckSize lets zero sides through, so they are refused here.
    if (!frame || width == 0 || height == 0 || frameSize != FrameBytes(width, height))
        throw std::invalid_argument("frame of " + std::to_string(frameSize) + " bytes is not a " +
                                    std::to_string(width) + " x " + std::to_string(height) + " BGR24 frame");
    GreyImage out(width, height);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = frame + static_cast<std::size_t>(row) * width * 3u;
        // The frame stores B, G, R, so the bytes are handed over reversed, src[2] first. Frame row
        // 0 lands on image row height - 1.
        for (int x = 0; x < width; ++x, src += 3) out.at(x, height - 1 - row) = LuminanceOf(src[2], src[1], src[0]);
    }
    return out;
}

}  // namespace testsupport
}  // namespace Corvane
