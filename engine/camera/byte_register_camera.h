// The shared driver of the two "vid_0AC8" models (Tarsel, Mirel2): byte registers reached through
// extension-unit control 5 with 4-byte commands {command, address low, address high, data}; the LED
// and control register 0x0FFF and a 32-byte serial number in 0x0C60..0x0C7F. The models differ only in
// the row of ByteRegisterModel they pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/camera/camera_ids.h"
#include "engine/camera/camera_image_receiver.h"
#include "engine/camera/uvc_camera.h"

namespace Corvane {

struct ByteRegisterModel {
    const char* className;  // names the trace lines: "<className>::controlIrDisplayLed"
    const char* pid;
    const char* serialTag;  // five letters a valid serial number begins with
    const char* irOnText;
    int irOnLine;
    int irOffLine;
    int codeOnLine;
    int codeOffLine;
};

class CByteRegisterCamera : public CUVCCamera, public CICameraImageReceiver {
public:
    static constexpr std::uint32_t kControlCommand = 5;
    static constexpr std::uint8_t kCommandRead = 0xA0;
    static constexpr std::uint8_t kCommandWrite = 0xA1;
    static constexpr std::uint16_t kLedRegister = 0x0FFF;
    static constexpr std::uint16_t kSerialRegister = 0x0C60;
    static constexpr int kSerialLength = 32;
    static constexpr std::uint8_t kSerialReadValue = 0x81;
    static const Platform::Capture::Guid kPropertySet;

    ~CByteRegisterCamera() override;

    const char* GetPid() const override { return m_model.pid; }
    const char* GetVid() const override { return kByteRegisterVid; }
    // LED state := 0 (nothing written).
    void ResetLedState() override;
    // On a running graph without the immediate flag the serial number is read first; then the graph is
    // released and the LED and blink states become 0.
    void Close(bool immediate) override;
    // On a change of state: sets (on) or clears (off) LED bit 0x20.
    void controlDisplayBlink(bool on) override;
    // Writes `code` | 0x01 (on) or 0x01 (off) over the whole LED register; true when written.
    bool controlIrDisplayLed(int code, bool on) override;
    // Sets bits 0x07 (on) or clears bits 0x03 (off) of the LED register, writing only when that changes
    // something; true when nothing had to change or the write succeeded.
    bool controlIrDisplayLed(bool on) override;
    // Cached: the serial field. Otherwise opens and binds the device and reads the serial number afresh;
    // null when the device cannot be opened or bound.
    const char* GetSerial(bool cached) override;
    // Counts frames; this driver is never given to a graph as receiver.
    void OnImage(double sampleTime, std::uint8_t* frame, std::int32_t length) override;

    // The serial read: the field becomes "FAIL READ SERIAL"; 0x81 is written to the LED register (failure:
    // false; on success it becomes the LED state); after 300 ms the 32 serial registers are read into the
    // field, and once more after 100 ms when the field does not begin with the model's tag. True once the
    // 0x81 write succeeded.
    bool ReadSerial();
    // Value last written to the LED register (0 after construction, ResetLedState and Close).
    std::uint8_t LedState() const;

protected:
    // `port` null: the process-wide capture port.
    CByteRegisterCamera(const ByteRegisterModel& model, std::shared_ptr<Platform::Capture::ICapturePort> port);

private:
    // Reads `count` registers from `first` into `out`; returns how many were read before a failing call.
    int ReadRegisters(std::uint16_t first, int count, std::uint8_t* out);
    // Writes `value` to the LED register; 1 on success, 0 on failure.
    int WriteLedRegister(std::uint8_t value);
    // Sets or clears `bits` from the LED state, writing only when that changes the value.
    bool SetLedBits(std::uint8_t bits, bool on);
    Platform::Capture::HResult Command(std::uint8_t command, std::uint16_t address, std::uint8_t data);

    const ByteRegisterModel& m_model;
    std::uint8_t m_ledState = 0;
    std::uint8_t m_blinkState = 0;
    std::atomic<std::uint32_t> m_frames{0};
};

}  // namespace Corvane
