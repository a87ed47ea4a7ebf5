// Frames of the seeded synthetic eye (synthetic_eye.h) for the simulated camera.
#pragma once

#include <cstdint>

#include "platform/capture/frame_source.h"

namespace Platform {
namespace Capture {

// Frame i shows capture (firstCapture + i) of the standard eye of `eyeSeed`: the same iris each time,
// shifted and turned a little, with fresh noise, as successive camera frames are. Every frame is a capture
// of its own, drawn when it is asked for (the eye's iris pattern is made once): as with a real camera, no
// two frames are the same image, so no two templates made from them are identical.
FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, std::uint32_t firstCapture = 0);

}  // namespace Capture
}  // namespace Platform
