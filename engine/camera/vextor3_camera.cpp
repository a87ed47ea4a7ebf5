/*
 * Drives this model's LEDs by read-modify-write of one 16-bit camera register over the extension
 * unit. Each access writes the register address as two little-endian bytes through one control,
 * then reads or writes the value through another. UpdateRegister holds the register lock across
 * the whole sequence and checks the read-back with a predicate given by the caller; the LED
 * methods and the blink are built on it. Blink advances on each call, timed with the
 * high-resolution counter, and Close resets the blink state and the shared first-write flag.
 */
#include "engine/camera/vextor3_camera.h"

#include "platform/os/clock.h"

namespace Corvane {

using namespace Platform::Capture;

const Guid CVextor3Camera::kPropertySet = Guid::Parse("{A7974C56-A77E-4B90-8CBF-1C71EC303000}");
// Starts true, so the first verified LED write after load runs twice.
std::atomic<bool> CVextor3Camera::s_firstWrite{true};

// Taken once; the blink divides counter differences by it to get seconds.
CVextor3Camera::CVextor3Camera(std::shared_ptr<ICapturePort> port)
    : CUVCCamera(std::move(port)), m_frequency(Platform::HighResolutionFrequency())
{
}

CVextor3Camera::~CVextor3Camera()
{
    // Stop the stream before this part of the object goes: the frame callback may still call the LEDs.
    ReleaseGraph(true);
}

HResult CVextor3Camera::SetAddress()
{
    // Low byte first: 0xC30E is sent as {0x0E, 0xC3}.
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(kLedRegister & 0xFF), static_cast<std::uint8_t>(kLedRegister >> 8)};
    ExtensionUnitRequest request = MakeExtensionUnitRequest(kPropertySet, kControlAddress, bytes, sizeof bytes);
    return SetExtensionUnit(&request);
}

HResult CVextor3Camera::GetData(std::uint16_t* value)
{
    std::uint8_t bytes[2] = {0, 0};
    ExtensionUnitRequest request = MakeExtensionUnitRequest(kPropertySet, kControlData, bytes, sizeof bytes);
    const HResult hr = GetExtensionUnit(&request);
    // The value is stored only on success: bytes {0x03, 0x00} give 3.
    if (hr == kOk) *value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return hr;
}

HResult CVextor3Camera::SetData(std::uint16_t value)
{
    std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    ExtensionUnitRequest request = MakeExtensionUnitRequest(kPropertySet, kControlData, bytes, sizeof bytes);
    return SetExtensionUnit(&request);
}

bool CVextor3Camera::UpdateRegister(std::uint16_t mask, bool set, const Verify& verified)
{
    // Held across all address/data pairs so that no other register operation can move the address
    // between them; the lock is recursive because controlDisplayBlink already holds it when it
    // calls here.
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    bool result = false;  // what is known so far; a failing call ends the update with it
    for (int pass = 0; pass < 2; ++pass) {
        std::uint16_t value = 0;
        // A failure in the second pass returns true, since the first pass was verified.
        if (SetAddress() != kOk || GetData(&value) != kOk) return result;
        value = set ? static_cast<std::uint16_t>(value | mask) : static_cast<std::uint16_t>(value & ~mask);
        if (SetAddress() != kOk || SetData(value) != kOk || SetAddress() != kOk) return result;
        std::uint16_t readBack = 0;
        if (GetData(&readBack) != kOk) return result;
        // exchange clears the shared flag and returns its old value, so only one write repeats.
        // Example: first write verified, the flag goes from true to false, 50 ms pause, second
        // pass; its exchange returns false, so that pass returns its own verdict.
        result = verified(readBack);
        // The camera needs its first write after start-up made twice.
        if (!result || !s_firstWrite.exchange(false)) return result;
        Platform::Sleep(50);
    }
    return result;
}

bool CVextor3Camera::controlIrDisplayLed(bool on)
{
    // Setting writes both bits; clearing counts as verified once the two bits are not both set, so
    // a read-back of 0x0001 confirms off.
    return UpdateRegister(0x0003, on, [on](std::uint16_t readBack) {
        const bool both = (readBack & 0x0003) == 0x0003;
        return on ? both : !both;
    });
}

bool CVextor3Camera::WriteDisplayLed(bool lit)
{
    return UpdateRegister(0x0001, lit, [lit](std::uint16_t readBack) { return ((readBack & 0x0001) != 0) == lit; });
}

void CVextor3Camera::controlDisplayBlink(bool on)
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    // Only a change of state is handled here: on restarts the timer with phase 0 (LED dark), off
    // sets phase 1 (LED lit).
    if ((m_blinkState != 0) != on) {
        if (on) {
            m_lastToggle = Platform::HighResolutionCounter();
            m_phase = 0;
        } else {
            m_phase = 1;
        }
        WriteDisplayLed(m_phase != 0);
        m_blinkState = on ? 1 : 0;
        return;
    }
    if (!on) return;
    m_now = Platform::HighResolutionCounter();
    // Example: with a frequency of 10,000,000 and a difference of 400,000, the interval is 0.04 s,
    // which exceeds 0.033, so the LED toggles.
    m_interval = static_cast<double>(m_now - m_lastToggle) / static_cast<double>(m_frequency);
    if (m_interval > 0.033) {
        m_phase ^= 1;
        WriteDisplayLed(m_phase != 0);
        m_lastToggle = m_now;
    }
}

bool CVextor3Camera::controlIrDisplayLed(int, bool)
{
    // When blinking was on, this leaves the display LED lit.
    controlDisplayBlink(false);
    return false;
}

void CVextor3Camera::Close(bool immediate)
{
    if (GraphState() == kGraphRunning && !immediate) {
        if (controlIrDisplayLed(false)) Platform::Sleep(100);
    }
    SetSerialField("DUMMY SERIAL STRING");
    ReleaseGraph(immediate);
    {
        std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
        // Matches the steady lit state, so the next blink-on is seen as a change.
        m_blinkState = 0;
        m_phase = 1;
    }
    // Makes the next write after a reopen a doubled first write again.
    s_firstWrite = true;
}

const char* CVextor3Camera::GetSerial(bool) { return SerialField(); }

double CVextor3Camera::LastToggleInterval() const
{
    std::lock_guard<Platform::CRecursiveLock> guard(RegisterLock());
    return m_interval;
}

}  // namespace Corvane
