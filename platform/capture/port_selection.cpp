#include "platform/capture/port_selection.h"

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/capture/simulated_port.h"
#include "platform/capture/synthetic_frame_source.h"
#include "platform/capture/v4l2_port.h"
#include "platform/os/development_settings.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/setting_text.h"
#include "platform/os/trace.h"

namespace Platform {
namespace Capture {

namespace {

// Kept for the whole process: the engine's threads look for the camera until the engine is closed at exit.
std::mutex& PortLock()
{
    static NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::shared_ptr<ICapturePort>& Port()
{
    static NeverDestroyed<std::shared_ptr<ICapturePort>> port;
    return *port;
}

constexpr int kDefaultSimFps = 30;
constexpr std::uint64_t kMaxSimFps = 1000;

// One accepted text of a named setting and what it stands for; the first row of a table is the default.
template <typename T>
struct NamedChoice {
    const char* name;
    T value;
};

constexpr NamedChoice<CameraBackend> kCameraChoices[] = {
    {"auto", CameraBackend::Auto},
    {"sim", CameraBackend::Simulated},
    {"v4l2", CameraBackend::V4l2},
};

constexpr NamedChoice<SimulatedModel> kSimDeviceChoices[] = {
    {"mirel2", SimulatedModel::Mirel2},
    {"tarsel", SimulatedModel::Tarsel},
    {"vextor3", SimulatedModel::Vextor3},
    {"none", SimulatedModel::None},
};

constexpr NamedChoice<LumaRange> kLumaChoices[] = {
    {"full", LumaRange::Full},
    {"limited", LumaRange::Limited},
};

void TraceUnusable(const char* variable, const std::string& value, const std::string& why,
                   const std::string& fallback)
{
    Trace("%s", UnusableSettingLine("capture", variable, value, why, fallback).c_str());
}

// The row whose name is exactly `text`; the default (first row) for an empty text, and, traced, for
// anything else.
template <typename T, std::size_t N>
T Choose(const char* variable, const std::string& text, const NamedChoice<T> (&choices)[N])
{
    if (text.empty()) return choices[0].value;
    for (const NamedChoice<T>& choice : choices)
        if (text == choice.name) return choice.value;
    std::string names;
    for (const NamedChoice<T>& choice : choices) names += std::string(names.empty() ? "" : ", ") + choice.name;
    TraceUnusable(variable, text, "expected one of " + names, std::string("the default ") + choices[0].name + " applies");
    return choices[0].value;
}

int ChooseFps(const std::string& text)
{
    std::uint64_t fps = kDefaultSimFps;
    if (text.empty() || ParseWholeNumber(text, kMaxSimFps, fps)) return static_cast<int>(fps);
    TraceUnusable("IRIS_SIM_FPS", text, "expected a whole number from 0 to " + std::to_string(kMaxSimFps),
                  "the default " + std::to_string(kDefaultSimFps) + " applies");
    return kDefaultSimFps;
}

// The capture a synthetic run starts at, when the setting fixes one.
std::optional<std::uint32_t> ChooseOffset(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::uint64_t offset = 0;
    if (ParseWholeNumber(text, kSyntheticCaptures - 1, offset)) return static_cast<std::uint32_t>(offset);
    TraceUnusable("IRIS_SIM_OFFSET", text, "expected a whole number from 0 to " + std::to_string(kSyntheticCaptures - 1),
                  "the default, a random run, applies");
    return std::nullopt;
}

std::shared_ptr<ICapturePort> MakeSimulatedPort(const CaptureSettings& settings, const CaptureChoices& choices)
{
    auto port = std::make_shared<CSimulatedCapturePort>();
    SimulatedDeviceConfig config;
    switch (choices.simDevice) {
    case SimulatedModel::None:
        return port;
    case SimulatedModel::Tarsel:
        config = SimulatedDeviceConfig::Tarsel();
        break;
    case SimulatedModel::Vextor3:
        config = SimulatedDeviceConfig::Vextor3();
        break;
    case SimulatedModel::Mirel2:
        config = SimulatedDeviceConfig::Mirel2();
        break;
    }
    auto device = port->Plug(config);
    try {
        const SyntheticRun run = choices.simOffset ? FixedSyntheticRun(*choices.simOffset) : RandomSyntheticRun();
        device->SetFrameSource(FrameSourceFromSetting(settings.simFrames, run));
    } catch (const std::exception& e) {
        TraceUnusable("IRIS_SIM_FRAMES", settings.simFrames, e.what(), "flat grey frames apply");
    }
    device->SetFreeRunning(std::chrono::milliseconds(choices.simFps > 0 ? 1000 / choices.simFps : 0));
    return port;
}

// The simulated camera where the development settings allow it; a port with no device otherwise.
std::shared_ptr<ICapturePort> MakeChosenSimulatedPort(const CaptureSettings& settings, const CaptureChoices& choices)
{
    std::string why;
    if (DevelopmentEnvironmentAllowed(&why)) return MakeSimulatedPort(settings, choices);
    Trace("capture: IRIS_CAMERA=sim not honoured: the simulated camera is not allowed here (%s); no camera\n",
          why.c_str());
    return std::make_shared<CSimulatedCapturePort>();
}

// The real camera; when there is none, the drivers take the missing-camera path, and one line says why on
// standard error, as the engine's camera.cfg notice does (never standard output, which in gatekin is the
// logon tile's pipe), and in the trace, where a trace file keeps it.
std::shared_ptr<ICapturePort> MakeV4l2Port(const CaptureChoices& choices)
{
    V4l2PortOptions options;
    options.luma = choices.luma;
    auto port = std::make_shared<CV4l2CapturePort>(options);
    if (port->Devices().empty())
        TraceNotice("capture: no camera found (no V4L2 video capture device); the simulated camera runs only when "
                    "IRIS_CAMERA=sim chooses it\n");
    return port;
}

std::string EnvironmentOr(const char* name, const std::string& fallback)
{
    const std::string value = EnvironmentValue(name);
    return value.empty() ? fallback : value;
}

}  // namespace

CaptureSettings CaptureSettings::FromEnvironment()
{
    CaptureSettings s;
    s.camera = EnvironmentOr("IRIS_CAMERA", s.camera);
    s.simDevice = EnvironmentOr("IRIS_SIM_DEVICE", s.simDevice);
    s.simFrames = EnvironmentOr("IRIS_SIM_FRAMES", s.simFrames);
    s.simFps = EnvironmentOr("IRIS_SIM_FPS", s.simFps);
    s.v4l2Luma = EnvironmentOr("IRIS_V4L2_LUMA", s.v4l2Luma);
    s.simOffset = EnvironmentOr("IRIS_SIM_OFFSET", s.simOffset);
    return s;
}

CaptureChoices InterpretCaptureSettings(const CaptureSettings& settings)
{
    CaptureChoices choices;
    choices.camera = Choose("IRIS_CAMERA", settings.camera, kCameraChoices);
    choices.simDevice = Choose("IRIS_SIM_DEVICE", settings.simDevice, kSimDeviceChoices);
    choices.simFps = ChooseFps(settings.simFps);
    choices.luma = Choose("IRIS_V4L2_LUMA", settings.v4l2Luma, kLumaChoices);
    choices.simOffset = ChooseOffset(settings.simOffset);
    return choices;
}

std::shared_ptr<ICapturePort> MakeCapturePortFromSettings(const CaptureSettings& settings)
{
    const CaptureChoices choices = InterpretCaptureSettings(settings);
    if (choices.camera == CameraBackend::Simulated) return MakeChosenSimulatedPort(settings, choices);
    return MakeV4l2Port(choices);
}

std::shared_ptr<ICapturePort> CurrentCapturePort()
{
    std::lock_guard<std::mutex> guard(PortLock());
    if (!Port()) Port() = MakeCapturePortFromSettings(CaptureSettings::FromEnvironment());
    return Port();
}

void SetCapturePort(std::shared_ptr<ICapturePort> port)
{
    std::lock_guard<std::mutex> guard(PortLock());
    Port() = std::move(port);
}

}  // namespace Capture
}  // namespace Platform
