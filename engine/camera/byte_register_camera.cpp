/*
 * Drives the byte-register cameras through the UVC extension unit. Command packs a 4-byte request
 * and sets it on the control. ReadRegisters fetches each byte by pairing a read command with a get
 * on the same control. The LED methods keep m_ledState as a mirror of the last value written to
 * register 0x0FFF. Every register path takes the recursive RegisterLock, so the LED helpers and
 * ReadSerial can call one another while holding it; the serial number lands in the base class's
 * serial field.
 */
#include "engine/camera/byte_register_camera.h"

#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/trace.h"

namespace Corvane {

using namespace Platform::Capture;

const Guid CByteRegisterCamera::kPropertySet = Guid::Parse("{A917C75D-4119-11DA-AE0E-000D56AC7B4C}");

CByteRegisterCamera::CByteRegisterCamera(const ByteRegisterModel& model, std::shared_ptr<ICapturePort> port)
    : CUVCCamera(std::move(port)), m_model(model)
{
}

CByteRegisterCamera::~CByteRegisterCamera()
{
    // Stop the stream before this part of the object goes: the frame callback may still call the LEDs.
    ReleaseGraph(true);
}

HResult CByteRegisterCamera::Command(std::uint8_t command, std::uint16_t address, std::uint8_t data)
{
    // The address goes low byte first: 0x0FFF becomes 0xFF then 0x0F.
    std::uint8_t bytes[4] = {command, static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8),
                             data};
    ExtensionUnitRequest request = MakeExtensionUnitRequest(kPropertySet, kControlCommand, bytes, sizeof bytes);
    return SetExtensionUnit(&request);
}

int CByteRegisterCamera::ReadRegisters(std::uint16_t first, int count, std::uint8_t* out)
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    for (int i = 0; i < count; ++i) {
        // Each read takes two steps: the read command names the address, then a get on the same
        // control returns the byte in the fourth slot; on the first failure, out[i] to
        // out[count-1] stay unwritten.
        if (Command(kCommandRead, static_cast<std::uint16_t>(first + i), 0) != kOk) return i;
        std::uint8_t bytes[4] = {0, 0, 0, 0};
        ExtensionUnitRequest request = MakeExtensionUnitRequest(kPropertySet, kControlCommand, bytes, sizeof bytes);
        if (GetExtensionUnit(&request) != kOk) return i;
        out[i] = bytes[3];
    }
    return count;
}

int CByteRegisterCamera::WriteLedRegister(std::uint8_t value)
{
    return Command(kCommandWrite, kLedRegister, value) == kOk ? 1 : 0;
}

bool CByteRegisterCamera::SetLedBits(std::uint8_t bits, bool on)
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    std::uint8_t value;
    if (on) {
        // Nothing is written when every requested bit already matches; for example, state 0x07
        // with bits 0x03 set on returns true without touching the device.
        if ((m_ledState & bits) == bits) return true;
        value = static_cast<std::uint8_t>(m_ledState | bits);
    } else {
        if ((m_ledState & bits) == 0) return true;
        value = static_cast<std::uint8_t>(m_ledState & ~bits);
    }
    Platform::Trace("!!!!!!!!!!!!!!!!!!! 0x%x\n", value);
    if (WriteLedRegister(value) != 1) return false;
    // The cache changes only after a successful write, so it keeps matching the register.
    m_ledState = value;
    return true;
}

void CByteRegisterCamera::ResetLedState()
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    m_ledState = 0;
}

std::uint8_t CByteRegisterCamera::LedState() const
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    return m_ledState;
}

bool CByteRegisterCamera::controlIrDisplayLed(bool on)
{
    const std::string method = std::string(m_model.className) + "::controlIrDisplayLed";
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    if (on) {
        Platform::TraceValue(method.c_str(), m_model.irOnLine, m_model.irOnText);
        // Example: from 0x00 this writes 0x07; after a serial read left 0x81 it writes 0x87.
        return SetLedBits(0x07, true);
    }
    Platform::TraceValue(method.c_str(), m_model.irOffLine, "IR, LED OFF - 0x02 | 0x01");
    // Only 0x02 and 0x01 are cleared: from 0x07 it writes 0x04, so bit 0x04 stays set.
    return SetLedBits(0x03, false);
}

bool CByteRegisterCamera::controlIrDisplayLed(int code, bool on)
{
    const std::string method = std::string(m_model.className) + "::controlIrDisplayLed";
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    if (on)
        Platform::TraceValue(method.c_str(), m_model.codeOnLine, "IR, LED ON - nLED");
    else
        Platform::TraceValue(method.c_str(), m_model.codeOffLine, "IR, LED OFF - 0x01");
    // Unlike the other overload, this overwrites the whole register, so a blink bit 0x20 set
    // earlier leaves both the register and m_ledState.
    const std::uint8_t value = on ? static_cast<std::uint8_t>(code | 0x01) : 0x01;
    if (WriteLedRegister(value) != 1) return false;
    m_ledState = value;
    return true;
}

void CByteRegisterCamera::controlDisplayBlink(bool on)
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    // The check compares the cached blink flag rather than the register, so a repeated request
    // sends nothing; the flag is updated even when SetLedBits fails.
    if ((m_blinkState != 0) == on) return;
    SetLedBits(0x20, on);
    m_blinkState = on ? 1 : 0;
}

bool CByteRegisterCamera::ReadSerial()
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    SetSerialField("FAIL READ SERIAL");
    if (WriteLedRegister(kSerialReadValue) != 1) return false;
    // The LED register now holds the serial-read value; later LED switches start from it.
    m_ledState = kSerialReadValue;
    Platform::Sleep(300);
    auto* field = reinterpret_cast<std::uint8_t*>(SerialField());
    ReadRegisters(kSerialRegister, kSerialLength, field);
    // Only the first five bytes are compared with the model tag; a second read that still
    // mismatches is kept as it is, and the result stays true.
    if (std::strncmp(SerialField(), m_model.serialTag, 5) != 0) {
        Platform::Sleep(100);
        ReadRegisters(kSerialRegister, kSerialLength, field);
    }
    return true;
}

const char* CByteRegisterCamera::GetSerial(bool cached)
{
    if (cached) return SerialField();
    // A fresh read opens the graph objects and binds the device first, because binding yields the
    // extension control that the register reads go through.
    if (!Open(GetPid(), GetVid())) return nullptr;
    std::shared_ptr<ICaptureFilter> filter;
    if (BindDevice(GetPid(), GetVid(), &filter) != kOk) return nullptr;
    ReadSerial();
    return SerialField();
}

void CByteRegisterCamera::Close(bool immediate)
{
    // The serial is read only while streaming and without the immediate flag, and before
    // ReleaseGraph drops the extension control.
    if (GraphState() == kGraphRunning && !immediate) ReadSerial();
    ReleaseGraph(immediate);
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    m_ledState = 0;
    m_blinkState = 0;
}

// OnImage runs on the streaming thread, which is why m_frames is atomic.
void CByteRegisterCamera::OnImage(double, std::uint8_t*, std::int32_t) { ++m_frames; }

}  // namespace Corvane
