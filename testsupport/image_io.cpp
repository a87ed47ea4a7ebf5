#include "testsupport/image_io.h"

#include <cstring>
#include <fstream>

#include <vigra/impex.hxx>
#include <vigra/tinyvector.hxx>

#include "imaging/exceptions.h"

namespace Corvane {
namespace testsupport {

namespace {

// Generous for any camera or fixture, small enough that width * height * 3 never overflows.
constexpr int kMaxSide = 1 << 15;

void CheckSize(int width, int height)
{
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("image size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is negative or too large");
}

// The fields are public: refuse an image whose pixel count does not match its size before copying it.
void CheckWellFormed(const GreyImage& image)
{
    CheckSize(image.width, image.height);
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::invalid_argument("image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                    " holds " + std::to_string(image.pixels.size()) + " pixels");
}

std::size_t FrameBytes(int width, int height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u;
}

// Reads a file of `Bands` 8-bit colour bands and keeps the luminance of the first three.
template <int Bands>
GreyImage ImportColour(const vigra::ImageImportInfo& info)
{
    vigra::BasicImage<vigra::TinyVector<vigra::UInt8, Bands>> colour(info.width(), info.height());
    vigra::importImage(info, vigra::destImage(colour));
    GreyImage out(info.width(), info.height());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const auto& p = colour(x, y);
            out.at(x, y) = LuminanceOf(p[0], p[1], p[2]);
        }
    return out;
}

GreyImage Import(const vigra::ImageImportInfo& info)
{
    switch (info.numBands()) {
        case 1:
        case 2: {  // grey, or grey with alpha: band 0 is the grey
            vigra::BImage grey(info.width(), info.height());
            vigra::importImage(info, vigra::destImage(grey));
            return FromVigraImage(grey);
        }
        case 3:
            return ImportColour<3>(info);
        case 4:
            return ImportColour<4>(info);
        default:
            throw ImageFileError("image file '" + std::string(info.getFileName()) + "' has " +
                                 std::to_string(info.numBands()) + " bands");
    }
}

}  // namespace

GreyImage::GreyImage(int w, int h, std::uint8_t fill) : width(w), height(h)
{
    CheckSize(w, h);
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
}

std::size_t GreyImage::index(int x, int y) const
{
    if (!contains(x, y) || static_cast<std::size_t>(y) * width + x >= pixels.size())
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                                std::to_string(width) + " x " + std::to_string(height) + " image");
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

std::uint8_t LuminanceOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // Integer weights summing to 1000, so equal channels come back unchanged.
    return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

GreyImage LoadGreyImage(const std::string& path)
{
    // VIGRA's own message for a missing file is a bare precondition text; say plainly what failed.
    if (!std::ifstream(path, std::ios::binary))
        throw ImageFileError("cannot open image file '" + path + "'");
    try {
        vigra::ImageImportInfo info(path.c_str());
        if (std::strcmp(info.getPixelType(), "UINT8") != 0)
            throw ImageFileError("image file '" + path + "' has pixel type " + info.getPixelType() +
                                 ", not 8-bit");
        return Import(info);
    } catch (const ImageFileError&) {
        throw;
    } catch (const std::exception& e) {
        throw ImageFileError("cannot read image file '" + path + "': " + e.what());
    }
}

void SaveGreyImage(const GreyImage& image, const std::string& path)
{
    if (image.empty()) throw ImageFileError("cannot write an empty image to '" + path + "'");
    CheckWellFormed(image);
    try {
        const vigra::BImage grey = ToVigraImage(image);
        vigra::ImageExportInfo info(path.c_str());
        info.setPixelType("UINT8");
        vigra::exportImage(vigra::srcImageRange(grey), info);
    } catch (const std::exception& e) {
        throw ImageFileError("cannot write image file '" + path + "': " + e.what());
    }
}

void GrayImageDeleter::operator()(GRAY_IMAGE* image) const { FreeGrayImage(&image); }

GrayImagePtr ToGrayImage(const GreyImage& image)
{
    CheckWellFormed(image);
    GrayImagePtr out(CreateGrayImage(static_cast<std::uint32_t>(image.width),
                                     static_cast<std::uint32_t>(image.height), false));
    if (!image.pixels.empty()) std::memcpy(out->data, image.pixels.data(), image.pixels.size());
    return out;
}

GreyImage FromGrayImage(const GRAY_IMAGE& image)
{
    if (image.width > static_cast<std::uint32_t>(kMaxSide) || image.height > static_cast<std::uint32_t>(kMaxSide))
        throw std::invalid_argument("grey image is too large to copy");
    GreyImage out(static_cast<int>(image.width), static_cast<int>(image.height));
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
    if (!frame || image.empty() || frameSize != FrameBytes(image.width, image.height))
        throw std::invalid_argument("frame of " + std::to_string(frameSize) + " bytes does not fit a " +
                                    std::to_string(image.width) + " x " + std::to_string(image.height) +
                                    " BGR24 frame");
    for (int row = 0; row < image.height; ++row) {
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
    if (!frame || width == 0 || height == 0 || frameSize != FrameBytes(width, height))
        throw std::invalid_argument("frame of " + std::to_string(frameSize) + " bytes is not a " +
                                    std::to_string(width) + " x " + std::to_string(height) + " BGR24 frame");
    GreyImage out(width, height);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = frame + static_cast<std::size_t>(row) * width * 3u;
        for (int x = 0; x < width; ++x, src += 3) out.at(x, height - 1 - row) = LuminanceOf(src[2], src[1], src[0]);
    }
    return out;
}

}  // namespace testsupport
}  // namespace Corvane
