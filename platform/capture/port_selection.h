// The capture port the camera drivers use in this process, and the settings that choose it.
//
// Settings (environment variables, read when the first port is made):
//   IRIS_CAMERA      sim | v4l2 | auto   (default auto: V4L2 when it finds a camera, else the simulator)
//   IRIS_SIM_DEVICE  mirel2 | tarsel | vextor3 | none   (default mirel2): the simulated camera attached at start
//   IRIS_SIM_FRAMES  a folder of images, or image files separated by ':', or synthetic[:seed]
//                    (default: flat grey frames)
//   IRIS_SIM_FPS     frames a second of the simulated camera (default 30; 0: as fast as possible)
//   IRIS_V4L2_LUMA   full | limited   (default full: camera luma taken as it is)
#pragma once

#include <memory>
#include <string>

#include "platform/capture/capture_port.h"

namespace Platform {
namespace Capture {

struct CaptureSettings {
    std::string camera = "auto";
    std::string simDevice = "mirel2";
    std::string simFrames;
    std::string simFps = "30";
    std::string v4l2Luma = "full";

    // The settings above from the environment (unset variables keep their defaults).
    static CaptureSettings FromEnvironment();
};

// A port as `settings` ask. Settings that cannot be used (an unknown name, image files that cannot be
// read) are traced and replaced by their defaults; never throws for them.
std::shared_ptr<ICapturePort> MakeCapturePortFromSettings(const CaptureSettings& settings);

// The process-wide port; made from the environment on first use. Thread-safe.
std::shared_ptr<ICapturePort> CurrentCapturePort();

// Replaces the process-wide port (tests put a simulated port here); null makes the next
// CurrentCapturePort choose from the environment again. Drivers made earlier keep their port.
void SetCapturePort(std::shared_ptr<ICapturePort> port);

}  // namespace Capture
}  // namespace Platform
