// The simulated camera: one USB video device with its device path, topology, extension-unit register
// bank, write log, fault injection and frame stream. Tests and the demo plug it into the simulated
// port (simulated_port.h); the camera drivers cannot tell it from a real one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture_port.h"
#include "platform/capture/frame_source.h"

namespace Platform {
namespace Capture {

// How the extension unit reaches the device's registers.
enum class RegisterProtocol {
    None,
    // Control 8 latches a 16-bit register address, control 10 reads or writes its 16-bit value
    // (2 bytes each, little-endian).
    AddressData,
    // Control 5 carries {command, address low, address high, data}: a set with 0xA0 latches the
    // address for a read, a get answers {0xA0, low, high, value}; a set with 0xA1 writes the byte.
    ByteCommand,
};

constexpr Guid kAddressDataPropertySet = Guid::Parse("{A7974C56-A77E-4B90-8CBF-1C71EC303000}");
constexpr Guid kByteCommandPropertySet = Guid::Parse("{A917C75D-4119-11DA-AE0E-000D56AC7B4C}");
constexpr std::uint16_t kSerialRegister = 0x0C60;
constexpr int kSerialLength = 32;

struct SimulatedDeviceConfig {
    std::string devicePath;
    bool pathReadable = true;
    bool hasTopology = true;
    // Topology nodes in order; the extension unit is the kNodeTypeDevSpecific node.
    std::vector<Guid> nodeTypes{kNodeTypeOther, kNodeTypeOther, kNodeTypeDevSpecific};
    std::vector<std::uint32_t> unreadableNodes;
    bool extensionControlAvailable = true;
    RegisterProtocol protocol = RegisterProtocol::None;
    Guid propertySet;
    // Byte-command devices: the serial number in registers 0x0C60..0x0C7F (zero-padded to 32 bytes).
    std::string serial;

    // A Windows-style device path for the ids: "\\?\usb#vid_xxxx&pid_xxxx&mi_00#<instance>#video-input".
    static std::string MakeDevicePath(const std::string& vid, const std::string& pid, const std::string& instance);
    // The three supported camera models, as attached devices.
    static SimulatedDeviceConfig Vextor3();
    // The Tarsel and Mirel2 serial numbers begin with the models' tags, CVRNT and CVRNM.
    static SimulatedDeviceConfig Tarsel(const std::string& serial = "CVRNT2024SIM00000000000000000001");
    static SimulatedDeviceConfig Mirel2(const std::string& serial = "CVRNM2024SIM00000000000000000001");
    // A video device with the given path and no extension unit.
    static SimulatedDeviceConfig Plain(const std::string& devicePath);
};

// One register write the host made through the extension unit.
struct RegisterWrite {
    std::uint16_t address = 0;
    std::uint16_t value = 0;
    bool applied = true;  // false when the device was told to ignore writes
    std::chrono::steady_clock::time_point time;
    std::thread::id thread;
};

// One extension-unit property call: the request, the bytes sent (set) or answered (get), the result.
struct PropertyCall {
    KspNode request;
    std::vector<std::uint8_t> data;
    HResult result = kOk;
    std::chrono::steady_clock::time_point time;
};

// A frame-stream stop request, shared by a stream and the filter that started it.
struct StreamControl {
    std::atomic<bool> stop{false};
};

// Thread-safe. Made by CSimulatedCapturePort::Plug.
class CSimulatedDevice {
public:
    CSimulatedDevice(std::string id, SimulatedDeviceConfig config);

    // The device's name in the port ("sim-1"), its configuration, and whether it is still attached.
    const std::string& Id() const { return m_id; }
    const SimulatedDeviceConfig& Config() const { return m_config; }
    bool Connected() const;

    // --- registers ---
    // Reads or presets a register without a log entry (unset registers read 0).
    std::uint16_t Register(std::uint16_t address) const;
    void SetRegister(std::uint16_t address, std::uint16_t value);
    // The register writes and the property calls made so far, oldest first (the latest kLogLimit of each,
    // so that a long demo run does not grow without end); ClearLogs empties both.
    static constexpr std::size_t kLogLimit = 10000;
    std::vector<RegisterWrite> Writes() const;
    std::vector<PropertyCall> PropertyCalls() const;
    void ClearLogs();
    // `fault` sees each property call before it is carried out; returning true makes it fail (kFail).
    void SetPropertyFault(std::function<bool(const KspNode& request, const std::vector<std::uint8_t>& data)> fault);
    // Register writes are acknowledged but change nothing.
    void SetIgnoreWrites(bool ignore);
    // The next `passes` reads of the serial registers answer zeros (a serial number not yet ready);
    // a pass ends with the read of the last serial register.
    void SetUntaggedSerialReads(int passes);

    // --- frames ---
    void SetFrameSource(FrameSource source);
    // Frames every `period` (0: as fast as possible). The default, at about 30 frames a second.
    void SetFreeRunning(std::chrono::milliseconds period = std::chrono::milliseconds(33));
    // Frames only when Pump asks for them.
    void SetManualPump();
    // Manual pump: delivers `frames` more frames on the streaming thread and returns once they have
    // been delivered (true), or false after `timeout`, when not in manual mode or when nothing streams.
    bool Pump(int frames, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // A stalled device stays attached but sends nothing. Stalling returns once no frame is being
    // delivered (at once when called from a frame callback).
    void SetStalled(bool stalled);
    // Frames of this size from now on (a wrong size for fault tests); 640 x 480 is the normal size.
    void SetFrameSize(int width, int height);
    // Frames handed to streams so far.
    std::uint64_t FramesDelivered() const;
    // Waits until at least `count` frames have been delivered in total; false after `timeout`.
    bool WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout);
    // Number of streams running now.
    int ActiveStreams() const;

    // --- used by the simulated port and its filters ---
    // One extension-unit property call (see IExtensionControl::KsProperty); logged with its result.
    HResult HandleProperty(const KspNode* request, std::uint32_t requestLength, void* data, std::uint32_t length,
                           std::uint32_t* returned);
    // Detaches the device; returns once no frame is being delivered (at once from a frame callback).
    void Disconnect();
    // Counts a stream as running (before its thread starts) / asks a stream to end.
    void StreamStarted();
    void RequestStop(StreamControl& control);
    // Runs one stream until its control asks to stop; calls `deliver` for each frame, without any lock held.
    void StreamLoop(StreamControl& control, const std::function<void(Frame&)>& deliver);

private:
    HResult AddressDataProperty(const KspNode& request, std::uint8_t* data, std::uint32_t length);
    HResult ByteCommandProperty(const KspNode& request, std::uint8_t* data, std::uint32_t length);
    void LogWrite(std::uint16_t address, std::uint16_t value, bool applied);
    void WaitForNoFrameInFlight(std::unique_lock<std::mutex>& lock);
    bool IsExtensionUnitNode(std::uint32_t node) const;

    const std::string m_id;
    const SimulatedDeviceConfig m_config;

    mutable std::mutex m_registerLock;
    std::map<std::uint16_t, std::uint16_t> m_registers;
    std::uint16_t m_latchedAddress = 0;
    std::deque<RegisterWrite> m_writes;
    std::deque<PropertyCall> m_calls;
    std::function<bool(const KspNode&, const std::vector<std::uint8_t>&)> m_fault;
    bool m_ignoreWrites = false;
    int m_untaggedPasses = 0;

    mutable std::mutex m_streamLock;
    std::condition_variable m_streamChanged;
    bool m_connected = true;
    FrameSource m_source;
    bool m_manual = false;
    std::chrono::milliseconds m_period{33};
    bool m_stalled = false;
    int m_width = kFrameWidth;
    int m_height = kFrameHeight;
    int m_pumpPending = 0;
    std::uint64_t m_pumpTicks = 0;
    std::uint64_t m_frameIndex = 0;
    std::uint64_t m_delivered = 0;
    int m_activeStreams = 0;
    int m_inFlight = 0;
};

}  // namespace Capture
}  // namespace Platform
