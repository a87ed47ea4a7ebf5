/*
 * Implements simulated capture devices that answer property requests in the AddressData or
 * ByteCommand register protocol, and that stream rendered frames to a caller's thread. A small
 * table gives each model the ids of its device path and its protocol, and ByteCommand models get
 * their serial preloaded into registers. HandleProperty checks and logs each request under
 * m_registerLock, then hands it to the protocol handler, which reads or writes the register map
 * through a latched address. Streaming state sits under m_streamLock and m_streamChanged.
 * StreamStarted counts a stream before StreamLoop runs, and StreamLoop undoes that count when it
 * ends.
 */
#include "platform/capture/simulated_camera.h"

#include <algorithm>
#include <cstring>

namespace Platform {
namespace Capture {

namespace {

// Set on the streaming threads of simulated devices.
thread_local bool t_onSimulatedStream = false;

// These are the property ids of the AddressData protocol (address latch and data), the single
// command property of ByteCommand, and the command bytes that lead a ByteCommand set.
constexpr std::uint32_t kControlAddress = 8;
constexpr std::uint32_t kControlData = 10;
constexpr std::uint32_t kControlCommand = 5;
constexpr std::uint8_t kCommandRead = 0xA0;
constexpr std::uint8_t kCommandWrite = 0xA1;

// Two-byte values travel little-endian; for example, bytes 0x34, 0x12 read as 0x1234.
std::uint16_t ReadLittleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void WriteLittleEndian16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::string SimulatedDeviceConfig::MakeDevicePath(const std::string& vid, const std::string& pid,
                                                  const std::string& instance)
{
    return "\\\\?\\usb#" + vid + "&" + pid + "&mi_00#" + instance + "#video-input";
}

namespace {

// One attached camera model: the ids of its device path and the register protocol it speaks.
struct SimulatedModelRow {
    const char* vid;
    const char* pid;
    const char* instance;
    RegisterProtocol protocol;
};

// ModelConfig indexes kSimulatedModels by these values, so their order must match the table's
// rows.
enum ModelRowId { kVextor3Row, kTarselRow, kMirel2Row };

const SimulatedModelRow kSimulatedModels[] = {
    {"vid_0582", "pid_5608", "7&2f1c0a&0&0000", RegisterProtocol::AddressData},
    {"vid_0ac8", "pid_3630", "7&1a2b3c&0&0000", RegisterProtocol::ByteCommand},
    {"vid_0ac8", "pid_3631", "7&3d4e5f&0&0000", RegisterProtocol::ByteCommand},
};

// The property set follows the protocol, so a device answers only on the set of its own protocol;
// requests on any other set get kNotFound from HandleProperty.
SimulatedDeviceConfig ModelConfig(ModelRowId model, const std::string& serial)
{
    const SimulatedModelRow& row = kSimulatedModels[model];
    SimulatedDeviceConfig c;
    c.devicePath = SimulatedDeviceConfig::MakeDevicePath(row.vid, row.pid, row.instance);
    c.protocol = row.protocol;
    c.propertySet = row.protocol == RegisterProtocol::AddressData ? kAddressDataPropertySet : kByteCommandPropertySet;
    c.serial = serial;
    return c;
}

}  // namespace

// No serial is passed because the AddressData protocol of this row loads no serial registers.
SimulatedDeviceConfig SimulatedDeviceConfig::Vextor3() { return ModelConfig(kVextor3Row, ""); }

SimulatedDeviceConfig SimulatedDeviceConfig::Tarsel(const std::string& serial)
{
    return ModelConfig(kTarselRow, serial);
}

SimulatedDeviceConfig SimulatedDeviceConfig::Mirel2(const std::string& serial)
{
    return ModelConfig(kMirel2Row, serial);
}

// Both nodes are of type other, so IsExtensionUnitNode is false for every node, and any
// well-formed request to a connected device gets kNotFound.
SimulatedDeviceConfig SimulatedDeviceConfig::Plain(const std::string& devicePath)
{
    SimulatedDeviceConfig c;
    c.devicePath = devicePath;
    c.nodeTypes = {kNodeTypeOther, kNodeTypeOther};
    return c;
}

// Frames are constant grey 128 until SetFrameSource replaces them. A ByteCommand serial fills
// kSerialLength registers from kSerialRegister, one byte each: a shorter serial is padded with
// zeros and a longer one is cut.
CSimulatedDevice::CSimulatedDevice(std::string id, SimulatedDeviceConfig config)
    : m_id(std::move(id)), m_config(std::move(config)), m_source(MakeConstantFrameSource(128))
{
    if (m_config.protocol == RegisterProtocol::ByteCommand) {
        for (int i = 0; i < kSerialLength; ++i) {
            const std::uint8_t c =
                i < static_cast<int>(m_config.serial.size()) ? static_cast<std::uint8_t>(m_config.serial[i]) : 0;
            m_registers[static_cast<std::uint16_t>(kSerialRegister + i)] = c;
        }
    }
}

bool CSimulatedDevice::Connected() const
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    return m_connected;
}

// ---------------------------------------------------------------- registers

std::uint16_t CSimulatedDevice::Register(std::uint16_t address) const
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    auto it = m_registers.find(address);
    return it == m_registers.end() ? 0 : it->second;
}

void CSimulatedDevice::SetRegister(std::uint16_t address, std::uint16_t value)
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    m_registers[address] = value;
}

std::vector<RegisterWrite> CSimulatedDevice::Writes() const
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    return {m_writes.begin(), m_writes.end()};
}

std::vector<PropertyCall> CSimulatedDevice::PropertyCalls() const
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    return {m_calls.begin(), m_calls.end()};
}

void CSimulatedDevice::ClearLogs()
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    m_writes.clear();
    m_calls.clear();
}

void CSimulatedDevice::SetPropertyFault(
    std::function<bool(const KspNode& request, const std::vector<std::uint8_t>& data)> fault)
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    m_fault = std::move(fault);
}

void CSimulatedDevice::SetIgnoreWrites(bool ignore)
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    m_ignoreWrites = ignore;
}

void CSimulatedDevice::SetUntaggedSerialReads(int passes)
{
    std::lock_guard<std::mutex> guard(m_registerLock);
    m_untaggedPasses = std::max(0, passes);
}

bool CSimulatedDevice::IsExtensionUnitNode(std::uint32_t node) const
{
    return node < m_config.nodeTypes.size() && m_config.nodeTypes[node] == kNodeTypeDevSpecific;
}

HResult CSimulatedDevice::HandleProperty(const KspNode* request, std::uint32_t requestLength, void* data,
                                         std::uint32_t length, std::uint32_t* returned)
{
    if (returned) *returned = 0;
    if (!request || !data) return kPointer;
    // Connected is read before m_registerLock is taken, so this method never holds both locks at
    // once.
    const bool connected = Connected();

    std::lock_guard<std::mutex> guard(m_registerLock);
    PropertyCall call;
    call.request = *request;
    call.time = std::chrono::steady_clock::now();
    auto* bytes = static_cast<std::uint8_t*>(data);
    const std::uint32_t flags = request->property.flags;
    const bool isSet = (flags & kPropertySet) != 0;
    const bool isGet = (flags & kPropertyGet) != 0;
    // Set data is logged as sent, before the handler can touch the buffer; get data is logged only
    // after a successful get.
    if (isSet) call.data.assign(bytes, bytes + length);

    HResult result = kOk;
    // The checks run in this order and the first failure wins. A malformed request (wrong size,
    // both or neither of get and set, no topology flag) comes first, even on a disconnected
    // device. Then come disconnection, a node or property set the device does not serve, and an
    // injected fault, before the protocol runs.
    if (requestLength != sizeof(KspNode) || isSet == isGet || (flags & kPropertyTopology) == 0)
        result = kInvalidArgument;
    else if (!connected)
        result = kDeviceNotConnected;
    else if (!IsExtensionUnitNode(request->nodeId) || request->property.set != m_config.propertySet)
        result = kNotFound;
    else if (m_fault && m_fault(*request, call.data))
        result = kFail;
    else if (m_config.protocol == RegisterProtocol::AddressData)
        result = AddressDataProperty(*request, bytes, length);
    else if (m_config.protocol == RegisterProtocol::ByteCommand)
        result = ByteCommandProperty(*request, bytes, length);
    else
        result = kNotFound;

    // Only a successful get reports bytes returned; otherwise *returned stays 0.
    if (result == kOk && isGet) {
        call.data.assign(bytes, bytes + length);
        if (returned) *returned = length;
    }
    call.result = result;
    m_calls.push_back(std::move(call));
    // Each log keeps at most kLogLimit entries and drops the oldest.
    if (m_calls.size() > kLogLimit) m_calls.pop_front();
    return result;
}

// This runs with m_registerLock held by HandleProperty. A register is reached through a latch:
// setting kControlAddress chooses it, and kControlData reads or writes it. For example, setting
// address 10 00 and then data 05 00 stores 5 in register 0x10. A register never written reads as
// 0.
HResult CSimulatedDevice::AddressDataProperty(const KspNode& request, std::uint8_t* data, std::uint32_t length)
{
    const bool isSet = (request.property.flags & kPropertySet) != 0;
    if (length != 2) return kInvalidArgument;
    switch (request.property.id) {
    case kControlAddress:
        if (isSet)
            m_latchedAddress = ReadLittleEndian16(data);
        else
            WriteLittleEndian16(data, m_latchedAddress);
        return kOk;
    case kControlData:
        if (isSet) {
            const std::uint16_t value = ReadLittleEndian16(data);
            // With writes ignored the register keeps its value, but the attempt is still logged
            // with applied false.
            if (!m_ignoreWrites) m_registers[m_latchedAddress] = value;
            LogWrite(m_latchedAddress, value, !m_ignoreWrites);
        } else {
            auto it = m_registers.find(m_latchedAddress);
            WriteLittleEndian16(data, it == m_registers.end() ? 0 : it->second);
        }
        return kOk;
    default:
        return kNotFound;
    }
}

// This runs with m_registerLock held. Each transfer is 4 bytes: command, address low, address
// high, value. A set with the read command only latches the address, and the next get returns the
// read command, the latched address and the register's low byte. A set with the write command
// stores byte 3 at its own address and leaves the latch alone.
HResult CSimulatedDevice::ByteCommandProperty(const KspNode& request, std::uint8_t* data, std::uint32_t length)
{
    if (request.property.id != kControlCommand) return kNotFound;
    if (length != 4) return kInvalidArgument;
    const bool isSet = (request.property.flags & kPropertySet) != 0;
    if (!isSet) {
        std::uint8_t value = 0;
        auto it = m_registers.find(m_latchedAddress);
        if (it != m_registers.end()) value = static_cast<std::uint8_t>(it->second);
        const bool serial = m_latchedAddress >= kSerialRegister && m_latchedAddress < kSerialRegister + kSerialLength;
        // While untagged passes remain, serial registers read as 0. A pass is used up each time
        // the last serial register is read, so a reader going through the serial in order sees it
        // blank that many times.
        if (serial && m_untaggedPasses > 0) {
            value = 0;
            if (m_latchedAddress == kSerialRegister + kSerialLength - 1) --m_untaggedPasses;
        }
        data[0] = kCommandRead;
        data[1] = static_cast<std::uint8_t>(m_latchedAddress);
        data[2] = static_cast<std::uint8_t>(m_latchedAddress >> 8);
        data[3] = value;
        return kOk;
    }
    const std::uint16_t address = static_cast<std::uint16_t>(data[1] | data[2] << 8);
    if (data[0] == kCommandRead) {
        m_latchedAddress = address;
        return kOk;
    }
    if (data[0] == kCommandWrite) {
        if (!m_ignoreWrites) m_registers[address] = data[3];
        LogWrite(address, data[3], !m_ignoreWrites);
        return kOk;
    }
    return kInvalidArgument;
}

// This is called with m_registerLock held by the protocol handlers.
void CSimulatedDevice::LogWrite(std::uint16_t address, std::uint16_t value, bool applied)
{
    RegisterWrite w;
    w.address = address;
    w.value = value;
    w.applied = applied;
    w.time = std::chrono::steady_clock::now();
    w.thread = std::this_thread::get_id();
    m_writes.push_back(w);
    if (m_writes.size() > kLogLimit) m_writes.pop_front();
}

// ---------------------------------------------------------------- frames

void CSimulatedDevice::SetFrameSource(FrameSource source)
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    m_source = std::move(source);
}

// Leaving manual mode drops any frames still pending from Pump. StreamLoop spaces frame starts by
// the period, and a period of 0 sends frames back to back.
void CSimulatedDevice::SetFreeRunning(std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    m_manual = false;
    m_period = period;
    m_pumpPending = 0;
    m_streamChanged.notify_all();
}

void CSimulatedDevice::SetManualPump()
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    m_manual = true;
    m_streamChanged.notify_all();
}

// Asks the streams for `frames` more ticks and waits until m_pumpTicks reaches the target; for
// example, with 7 ticks so far and frames 3, the target is 10. With no active stream it succeeds
// only for 0. On timeout, or when every stream stops first, the pending ticks are dropped and it
// returns false. A tick is counted even when the source gives no image.
bool CSimulatedDevice::Pump(int frames, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_streamLock);
    if (!m_manual || frames < 0) return false;
    if (m_activeStreams == 0) return frames == 0;
    const std::uint64_t target = m_pumpTicks + static_cast<std::uint64_t>(frames);
    m_pumpPending += frames;
    m_streamChanged.notify_all();
    const bool done = m_streamChanged.wait_for(lock, timeout, [&] { return m_pumpTicks >= target || m_activeStreams == 0; });
    if (done && m_pumpTicks >= target) return true;
    m_pumpPending = 0;
    return false;
}

// Stalling returns only once no frame is being rendered or delivered, unless it is called from a
// frame callback. Unstalling restarts each stream's schedule from now.
void CSimulatedDevice::SetStalled(bool stalled)
{
    std::unique_lock<std::mutex> lock(m_streamLock);
    m_stalled = stalled;
    m_streamChanged.notify_all();
    if (stalled) WaitForNoFrameInFlight(lock);
}

// The new size applies from the next frame a stream takes, and sizes below 1 become 1.
void CSimulatedDevice::SetFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

std::uint64_t CSimulatedDevice::FramesDelivered() const
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    return m_delivered;
}

// `count` is a total, not a count from now; for example, FramesDelivered() + 5 waits for five more
// frames.
bool CSimulatedDevice::WaitForFrames(std::uint64_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_streamLock);
    return m_streamChanged.wait_for(lock, timeout, [&] { return m_delivered >= count; });
}

int CSimulatedDevice::ActiveStreams() const
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    return m_activeStreams;
}

// On return no frame callback is running, unless this is called from one. Property requests then
// get kDeviceNotConnected, and streams idle until they are stopped.
void CSimulatedDevice::Disconnect()
{
    std::unique_lock<std::mutex> lock(m_streamLock);
    m_connected = false;
    m_streamChanged.notify_all();
    WaitForNoFrameInFlight(lock);
}

void CSimulatedDevice::WaitForNoFrameInFlight(std::unique_lock<std::mutex>& lock)
{
    if (t_onSimulatedStream) return;  // a frame callback cannot wait for itself
    m_streamChanged.wait(lock, [&] { return m_inFlight == 0; });
}

// Call this once before each StreamLoop, which decrements the count on exit; Pump treats a count
// of zero as no stream.
void CSimulatedDevice::StreamStarted()
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    ++m_activeStreams;
}

// Setting the flag under the lock and waking the waiters lets a loop blocked in any wait see it at
// once; a frame that is being delivered finishes first.
void CSimulatedDevice::RequestStop(StreamControl& control)
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    control.stop = true;
    m_streamChanged.notify_all();
}

void CSimulatedDevice::StreamLoop(StreamControl& control, const std::function<void(Frame&)>& deliver)
{
    // Marks this thread so that a callback which disconnects or stalls its own device does not
    // wait for itself.
    t_onSimulatedStream = true;
    std::vector<std::uint8_t> buffer;
    SourceImage image;
    const auto start = std::chrono::steady_clock::now();
    auto due = start;

    std::unique_lock<std::mutex> lock(m_streamLock);
    while (!control.stop) {
        // While the device is disconnected or stalled, no frames are taken, and on waking the
        // schedule restarts from now.
        if (!m_connected || m_stalled) {
            m_streamChanged.wait(lock);
            due = std::chrono::steady_clock::now();
            continue;
        }
        if (m_manual) {
            if (m_pumpPending == 0) {
                m_streamChanged.wait(lock);
                continue;
            }
            --m_pumpPending;
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (now < due) {
                m_streamChanged.wait_until(lock, due);
                continue;
            }
            // The due time advances one period per frame but never stays behind now, so a slow
            // frame does not cause a burst of catch-up frames. For example, with a period of 33,
            // due 100 and now 150, the next frame is due at 150.
            due = std::max(due + m_period, now);
        }
        // The index, source and size are copied under the lock so that the source and the renderer
        // run with the lock released; changes made meanwhile apply from the next frame.
        const std::uint64_t index = m_frameIndex++;
        FrameSource source = m_source;
        const int width = m_width;
        const int height = m_height;
        // Disconnect and SetStalled wait on m_inFlight until this frame is done.
        ++m_inFlight;
        lock.unlock();

        // A source that returns false skips the frame: nothing is delivered and m_delivered stays
        // the same, but the tick still counts for Pump.
        bool have = source && source(index, image);
        if (have) {
            // The buffer holds 3 bytes a pixel and is reused by the next frame, so deliver must
            // copy whatever it keeps.
            buffer.resize(static_cast<std::size_t>(width) * height * 3);
            RenderSourceImage(image, width, height, buffer.data());
            Frame frame;
            // sampleTime is in seconds since this loop started.
            frame.sampleTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            frame.data = buffer.data();
            frame.length = static_cast<long>(buffer.size());
            frame.width = width;
            frame.height = height;
            deliver(frame);
        }

        lock.lock();
        --m_inFlight;
        if (have) ++m_delivered;
        ++m_pumpTicks;
        m_streamChanged.notify_all();
    }
    // Undoing StreamStarted's count wakes Pump, which stops waiting once no stream is active.
    --m_activeStreams;
    m_streamChanged.notify_all();
}

}  // namespace Capture
}  // namespace Platform
