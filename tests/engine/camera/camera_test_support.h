// Test helpers for the camera drivers: a simulated port installed as the process-wide port, a frame
// receiver, a preview target, and a bare UVC driver.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/camera/uvc_camera.h"
#include "platform/capture/port_selection.h"
#include "platform/capture/simulated_port.h"

namespace CameraTest {

using namespace Platform::Capture;
using namespace Corvane;

// Installs a fresh simulated port as the process-wide port for the test.
class SimulatedPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = std::make_shared<CSimulatedCapturePort>();
        SetCapturePort(port);
    }
    void TearDown() override { SetCapturePort(nullptr); }

    std::shared_ptr<CSimulatedCapturePort> port;
};

// Receives frames like the engine: records them and writes into the buffer (as the watermark does).
class RecordingReceiver : public CICameraImageReceiver {
public:
    void OnImage(double, std::uint8_t* frame, std::int32_t length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lengths.push_back(length);
        m_firstBytes.push_back(frame[0]);
        m_lastFrame.assign(frame, frame + length);
        frame[1] = 0x5A;
        m_changed.notify_all();
    }
    // The bytes of the last frame as they arrived.
    std::vector<std::uint8_t> LastFrame()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lastFrame;
    }
    std::vector<std::int32_t> Lengths()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lengths;
    }
    std::vector<std::uint8_t> FirstBytes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_firstBytes;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::int32_t> m_lengths;
    std::vector<std::uint8_t> m_firstBytes;
    std::vector<std::uint8_t> m_lastFrame;
};

class RecordingPreview : public IPreviewTarget {
public:
    Rect ClientRect() const override { return Rect{0, 0, 320, 240}; }
    void Present(const Frame& frame, const Rect&, const Rect&) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shown.push_back({frame.length, frame.length > 1 && frame.data[1] == 0x5A});
    }
    struct Shown {
        long length;
        bool markedByReceiver;
    };
    std::vector<Shown> Frames()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }

private:
    std::mutex m_lock;
    std::vector<Shown> m_shown;
};

// The UVC driver with no model behaviour.
class CTestCamera : public CUVCCamera {
public:
    explicit CTestCamera(std::shared_ptr<ICapturePort> p = nullptr) : CUVCCamera(std::move(p)) {}
    const char* GetPid() const override { return "pid_3631"; }
    const char* GetVid() const override { return "vid_0AC8"; }
    void ResetLedState() override { ++ledResets; }
    void controlDisplayBlink(bool) override {}
    bool controlIrDisplayLed(int, bool) override { return false; }
    bool controlIrDisplayLed(bool) override { return false; }
    int ledResets = 0;
};

// Values written to `address`, in order.
inline std::vector<int> WrittenValues(const CSimulatedDevice& device, std::uint16_t address)
{
    std::vector<int> values;
    for (const auto& w : device.Writes())
        if (w.address == address) values.push_back(w.value);
    return values;
}

}  // namespace CameraTest
