/*
 * Builds the simulated camera's frame sources, which are functions that fill a SourceImage for a
 * frame index on the streaming thread. A setting string picks one: empty gives flat grey, a
 * "synthetic" prefix gives the seeded synthetic eye, and anything else is read as a folder or a
 * ':'-separated file list. Listed images are all loaded up front under size limits and then cycled
 * by frame index. Load failures are raised as exceptions when the source is made, not when frames
 * are asked for.
 */
#include "platform/capture/frame_source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "imaging/image_file.h"
#include "platform/capture/capture_port.h"
#include "platform/capture/synthetic_frame_source.h"
#include "platform/os/setting_text.h"
#include "platform/os/trace.h"

namespace Platform {
namespace Capture {

FrameSource MakeConstantFrameSource(std::uint8_t grey)
{
    return [grey](std::uint64_t, SourceImage& image) {
        // Refills only when `image` lacks the 640 x 480 one-channel shape; otherwise its pixels
        // are left as they are, so the buffer is not rewritten every frame.
        if (image.width != kFrameWidth || image.height != kFrameHeight || image.channels != 1 ||
            image.pixels.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight) {
            image.width = kFrameWidth;
            image.height = kFrameHeight;
            image.channels = 1;
            image.pixels.assign(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, grey);
        }
        return true;
    };
}

namespace {

// Images are scaled to the frame; this bounds one image and all of them together.
constexpr Corvane::ImageSizeLimits kSourceImageLimits = Corvane::ImageSizeLimits::AtMost(4096, 4096);
// 256 x 2^20 one-byte grey pixels, the 256 MiB named in the error message below.
constexpr std::size_t kMaxSourcePixels = std::size_t{256} << 20;

SourceImage LoadImageFile(const std::string& file)
{
    Corvane::GreyImage grey;
    std::string reason;
    if (!Corvane::ReadGreyImageFile(file, kSourceImageLimits, grey, &reason))
        throw std::runtime_error(file + ": " + reason);
    SourceImage image;
    image.width = grey.width;
    image.height = grey.height;
    image.channels = 1;
    image.pixels = std::move(grey.pixels);
    return image;
}

bool IsImageFileName(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    // The extension is compared lower-cased, so ".PNG" and ".png" both count.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const known[] = {".png", ".pgm", ".ppm", ".pnm", ".bmp", ".tif", ".tiff", ".jpg", ".jpeg", ".gif"};
    return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return ext == k; });
}

}  // namespace

FrameSource MakeImageFileFrameSource(const std::vector<std::string>& files, int holdFrames)
{
    if (files.empty()) throw std::invalid_argument("no image files given");
    if (holdFrames < 1) throw std::invalid_argument("holdFrames must be at least 1");
    // Shared, so every copy of the returned function uses the one set of loaded images.
    auto images = std::make_shared<std::vector<SourceImage>>();
    std::size_t total = 0;
    for (const auto& file : files) {
        images->push_back(LoadImageFile(file));
        total += images->back().pixels.size();
        // Checked after each file, so the error names the file that pushed the total over the
        // limit.
        if (total > kMaxSourcePixels)
            throw std::runtime_error(file + ": the images together exceed " + std::to_string(kMaxSourcePixels >> 20) +
                                     " MiB");
    }
    return [images, holdFrames](std::uint64_t index, SourceImage& image) {
        const std::size_t n = images->size();
        // Each image holds for holdFrames indices before the list wraps: with 2 files and
        // holdFrames 3, indices 0-2 show the first, 3-5 the second and 6 the first again.
        image = (*images)[static_cast<std::size_t>((index / static_cast<std::uint64_t>(holdFrames)) % n)];
        return true;
    };
}

std::vector<std::string> ImageFilesFromSetting(const std::string& setting)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // With the error_code overload, a missing or unreadable path is not a folder and falls through
    // to the list parsing below.
    if (fs::is_directory(setting, error)) {
        std::vector<std::string> files;
        fs::directory_iterator it(setting, error);
        if (error) throw std::runtime_error("cannot read folder " + setting);
        // Only regular files by name; each is opened without blocking and checked again when it is read.
        for (const auto& entry : it)
            if (entry.is_regular_file(error) && IsImageFileName(entry.path())) files.push_back(entry.path().string());
        // Sorted as strings, so the frame order does not depend on the directory iteration order.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::vector<std::string> files;
    std::size_t start = 0;
    while (start <= setting.size()) {
        const std::size_t end = std::min(setting.find(':', start), setting.size());
        // Empty pieces are skipped: "a::b:" yields a and b, and an empty setting yields no files.
        if (end > start) files.push_back(setting.substr(start, end - start));
        // When no ':' remains, end is the size and start moves past it, which ends the loop.
        start = end + 1;
    }
    return files;
}

FrameSource FrameSourceFromSetting(const std::string& setting, const SyntheticRun& run)
{
    if (setting.empty()) return MakeConstantFrameSource(128);
    const bool synthetic = setting == "synthetic";
    // rfind at position 0 tests only for the prefix.
    if (!synthetic && setting.rfind("synthetic:", 0) != 0)
        return MakeImageFileFrameSource(ImageFilesFromSetting(setting));
    std::uint64_t seed = 1;
    // substr(10) is the text after "synthetic:"; the bound keeps the seed within 32 bits, so the
    // cast below loses nothing.
    if (!synthetic && !Platform::ParseWholeNumber(setting.substr(10), 0xFFFFFFFFu, seed))
        throw std::invalid_argument("the seed must be a whole number from 0 to 4294967295");
    const auto eye = static_cast<std::uint32_t>(seed);
    Trace("capture: IRIS_SIM_FRAMES shows %s\n", DescribeSyntheticRun(eye, run).c_str());
    return MakeSyntheticEyeFrameSource(eye, run);
}

FrameSource FrameSourceFromSetting(const std::string& setting) { return FrameSourceFromSetting(setting, SyntheticRun{}); }

}  // namespace Capture
}  // namespace Platform
