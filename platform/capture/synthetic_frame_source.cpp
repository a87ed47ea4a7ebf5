#include "platform/capture/synthetic_frame_source.h"

#include <memory>

#include "platform/capture/synthetic_eye.h"

namespace Platform {
namespace Capture {

FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, std::uint32_t firstCapture)
{
    const SyntheticEyeParams eye = EyeOf(eyeSeed);
    auto texture = std::make_shared<const IrisTexture>(eye.textureSeed, eye.pupilRadius - eye.pupilDilation,
                                                       eye.irisRadius);
    return [texture, eyeSeed, firstCapture](std::uint64_t index, SourceImage& image) {
        const auto capture = static_cast<std::uint32_t>(firstCapture + index);
        Corvane::GreyImage drawn = MakeSyntheticEye(CaptureOf(eyeSeed, capture), *texture);
        image.width = drawn.width;
        image.height = drawn.height;
        image.channels = 1;
        image.pixels = std::move(drawn.pixels);
        return true;
    };
}

}  // namespace Capture
}  // namespace Platform
