#include "platform/capture/port_selection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/capture/simulated_port.h"
#include "platform/capture/v4l2_port.h"
#include "platform/os/trace.h"

namespace Platform {
namespace Capture {

namespace {

std::mutex& PortLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ICapturePort>& Port()
{
    static std::shared_ptr<ICapturePort> port;
    return port;
}

void ReadVariable(const char* name, std::string& value)
{
    const char* v = std::getenv(name);
    if (v && *v) value = v;
}

std::shared_ptr<ICapturePort> MakeSimulatedPort(const CaptureSettings& settings)
{
    auto port = std::make_shared<CSimulatedCapturePort>();
    SimulatedDeviceConfig config;
    if (settings.simDevice == "none") return port;
    if (settings.simDevice == "tarsel")
        config = SimulatedDeviceConfig::Tarsel();
    else if (settings.simDevice == "vextor3")
        config = SimulatedDeviceConfig::Vextor3();
    else {
        if (settings.simDevice != "mirel2") Trace("capture: unknown IRIS_SIM_DEVICE %s\n", settings.simDevice.c_str());
        config = SimulatedDeviceConfig::Mirel2();
    }
    auto device = port->Plug(config);
    try {
        device->SetFrameSource(FrameSourceFromSetting(settings.simFrames));
    } catch (const std::exception& e) {
        Trace("capture: IRIS_SIM_FRAMES not used: %s\n", e.what());
    }
    int fps = 30;
    try {
        fps = std::stoi(settings.simFps);
    } catch (...) {
        Trace("capture: IRIS_SIM_FPS not used: %s\n", settings.simFps.c_str());
    }
    device->SetFreeRunning(std::chrono::milliseconds(fps > 0 ? 1000 / std::min(fps, 1000) : 0));
    return port;
}

}  // namespace

CaptureSettings CaptureSettings::FromEnvironment()
{
    CaptureSettings s;
    ReadVariable("IRIS_CAMERA", s.camera);
    ReadVariable("IRIS_SIM_DEVICE", s.simDevice);
    ReadVariable("IRIS_SIM_FRAMES", s.simFrames);
    ReadVariable("IRIS_SIM_FPS", s.simFps);
    ReadVariable("IRIS_V4L2_LUMA", s.v4l2Luma);
    return s;
}

std::shared_ptr<ICapturePort> MakeCapturePortFromSettings(const CaptureSettings& settings)
{
    V4l2PortOptions options;
    options.luma = settings.v4l2Luma == "limited" ? LumaRange::Limited : LumaRange::Full;
    if (settings.camera == "sim") return MakeSimulatedPort(settings);
    if (settings.camera == "v4l2") return std::make_shared<CV4l2CapturePort>(options);
    if (settings.camera != "auto") Trace("capture: unknown IRIS_CAMERA %s\n", settings.camera.c_str());
    auto v4l2 = std::make_shared<CV4l2CapturePort>(options);
    if (!v4l2->Devices().empty()) return v4l2;
    return MakeSimulatedPort(settings);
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
