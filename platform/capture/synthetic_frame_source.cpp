#include "platform/capture/synthetic_frame_source.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/capture/synthetic_eye.h"

namespace Platform {
namespace Capture {

FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, int captures)
{
    if (captures < 1) throw std::invalid_argument("captures must be at least 1");
    struct Cache {
        std::mutex lock;
        std::vector<std::unique_ptr<SourceImage>> images;
    };
    auto cache = std::make_shared<Cache>();
    cache->images.resize(static_cast<std::size_t>(captures));
    return [cache, eyeSeed](std::uint64_t index, SourceImage& image) {
        const auto slot = static_cast<std::size_t>(index % cache->images.size());
        std::lock_guard<std::mutex> guard(cache->lock);
        auto& cached = cache->images[slot];
        if (!cached) {
            const Corvane::GreyImage eye = MakeSyntheticEye(CaptureOf(eyeSeed, static_cast<std::uint32_t>(slot)));
            cached = std::make_unique<SourceImage>();
            cached->width = eye.width;
            cached->height = eye.height;
            cached->channels = 1;
            cached->pixels = eye.pixels;
        }
        image = *cached;
        return true;
    };
}

}  // namespace Capture
}  // namespace Platform
