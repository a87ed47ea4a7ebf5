// The capture port the camera drivers use in this process, and the settings that choose it.
//
// Settings (environment variables, read when the first port is made; unset or empty keeps the default):
//   IRIS_CAMERA      v4l2 | auto | sim   (default auto, the same as v4l2: the real camera)
//   IRIS_V4L2_LUMA   full | limited   (default full: camera luma taken as it is)
// The simulated camera and its settings are development settings: honoured only where the development
// settings file allows them (development_settings.h), otherwise IRIS_CAMERA=sim gives no camera at all.
//   IRIS_SIM_DEVICE  mirel2 | tarsel | vextor3 | none   (default mirel2): the simulated camera attached at start
//   IRIS_SIM_FRAMES  a folder of images, or image files separated by ':', or synthetic[:seed]
//                    (default: flat grey frames)
//   IRIS_SIM_FPS     frames a second of the simulated camera, 0 to 1000 (default 30; 0: as fast as possible)
//   IRIS_SIM_OFFSET  0 to kSyntheticCaptures - 1: the synthetic eye's run starts at that capture with
//                    repeatable noise (default: a random capture and noise of the run's own)
// Values are taken only when the whole text is one of these (case-sensitive, no blanks, digits only for
// numbers); any other value keeps the default and writes one trace line naming the variable. With no real
// camera the port has no device (the drivers' missing-camera path) and a trace line says so: nothing ever
// stands in for the camera unless it is chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture/capture_port.h"
#include "platform/capture/frame_convert.h"

namespace Platform {
namespace Capture {

struct CaptureSettings {
    std::string camera = "auto";
    std::string simDevice = "mirel2";
    std::string simFrames;
    std::string simFps = "30";
    std::string v4l2Luma = "full";
    std::string simOffset;

    // The settings above from the environment (unset variables keep their defaults).
    static CaptureSettings FromEnvironment();
};

enum class CameraBackend { Auto, Simulated, V4l2 };
enum class SimulatedModel { Mirel2, Tarsel, Vextor3, None };

// The settings above once read (all but simFrames, which FrameSourceFromSetting reads).
struct CaptureChoices {
    CameraBackend camera = CameraBackend::Auto;
    SimulatedModel simDevice = SimulatedModel::Mirel2;
    int simFps = 30;
    LumaRange luma = LumaRange::Full;
    std::optional<std::uint32_t> simOffset;  // none: a random run
};

// Reads `settings` strictly (see above). Each unusable value keeps its default and is traced as
// `capture: <VARIABLE> "<value>" not used (expected ...); <default> applies`; never throws.
CaptureChoices InterpretCaptureSettings(const CaptureSettings& settings);

// A port as `settings` ask. Settings that cannot be used (an unknown name, image files that cannot be
// read) are traced and replaced by their defaults; never throws for them. The simulated camera only where
// DevelopmentEnvironmentAllowed(); otherwise, and when V4L2 finds no camera, a port with no device and a
// trace line that says why.
std::shared_ptr<ICapturePort> MakeCapturePortFromSettings(const CaptureSettings& settings);

// The process-wide port; made from the environment on first use. Thread-safe.
std::shared_ptr<ICapturePort> CurrentCapturePort();

// Replaces the process-wide port (tests put a simulated port here); null makes the next
// CurrentCapturePort choose from the environment again. Drivers made earlier keep their port.
void SetCapturePort(std::shared_ptr<ICapturePort> port);

}  // namespace Capture
}  // namespace Platform
