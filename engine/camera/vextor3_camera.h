// The "vid_058"/"pid_5608" camera models (camera types 0 to 4): LEDs in the 16-bit register 0xC30E,
// reached through extension-unit control 8 (register address) and 10 (register data).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/camera/camera_ids.h"
#include "engine/camera/uvc_camera.h"

namespace Corvane {

class CVextor3Camera : public CUVCCamera {
public:
    static constexpr std::uint16_t kLedRegister = 0xC30E;
    static constexpr std::uint32_t kControlAddress = 8;
    static constexpr std::uint32_t kControlData = 10;
    static const Platform::Capture::Guid kPropertySet;

    // `port` null: the process-wide capture port.
    explicit CVextor3Camera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);
    ~CVextor3Camera() override;

    const char* GetPid() const override { return kVextor3Pid; }
    const char* GetVid() const override { return kVextor3Vid; }
    // Nothing to forget: the LED state lives in the camera.
    void ResetLedState() override {}
    // On a running graph without the immediate flag the IR LED is switched off first (100 ms pause when
    // verified). Then the serial field becomes "DUMMY SERIAL STRING", the graph is released, blinking is off
    // and the next LED write is again a first write.
    void Close(bool immediate) override;
    // Blinking on: the display LED toggles when more than 0.033 s passed since the last toggle (called
    // once per frame). Blinking off: the LED lies steady (lit).
    void controlDisplayBlink(bool on) override;
    // This model has no coded LEDs: blinking is switched off and false returned.
    bool controlIrDisplayLed(int code, bool on) override;
    // Sets (on) or clears (off) bits 0 and 1 of 0xC30E; true when the read-back confirms it.
    bool controlIrDisplayLed(bool on) override;
    // The serial field: empty after Open, "DUMMY SERIAL STRING" after Close.
    const char* GetSerial(bool cached) override;

    // Last measured interval between two blink calls, in seconds.
    double LastToggleInterval() const;

private:
    using Verify = std::function<bool(std::uint16_t readBack)>;
    // Read-modify-write of 0xC30E with read-back; a verified first write runs twice, 50 ms apart.
    bool UpdateRegister(std::uint16_t mask, bool set, const Verify& verified);
    // Display LED (bit 0) on or off; true when verified.
    bool WriteDisplayLed(bool lit);
    Platform::Capture::HResult SetAddress();
    Platform::Capture::HResult GetData(std::uint16_t* value);
    Platform::Capture::HResult SetData(std::uint16_t value);

    std::uint8_t m_blinkState = 0;
    std::uint8_t m_phase = 1;
    std::int64_t m_frequency = 0;
    std::int64_t m_lastToggle = 0;
    std::int64_t m_now = 0;
    double m_interval = 0.0;

    // Shared by every object of the class: the first LED write after load or after a Close.
    static std::atomic<bool> s_firstWrite;
};

}  // namespace Corvane
