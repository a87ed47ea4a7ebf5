// Frames of the seeded synthetic eye (synthetic_eye.h) for the simulated camera.
#pragma once

#include <cstdint>

#include "platform/capture/frame_source.h"

namespace Platform {
namespace Capture {

// Frame i shows capture (i mod `captures`) of the standard eye of `eyeSeed`: the same iris each time,
// shifted and turned a little, with fresh noise, as successive camera frames are. Each capture is drawn on
// first use and kept. Raises std::invalid_argument for `captures` below 1.
FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, int captures = 8);

}  // namespace Capture
}  // namespace Platform
