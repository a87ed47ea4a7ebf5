/*
 * Implements the simulated capture port. A mutex-guarded list of simulated devices is reported by
 * id in enumeration, and binding looks devices up by that id to make capture filters. Filters and
 * extension controls each hold their device and a CLiveToken built from the shared hooks; property
 * calls go straight to the device. A filter streams on its own thread, which runs the device's
 * stream loop, and thread-local pointers let stop and destruction tell when they are called from
 * that thread's own frame callback. Each factory first asks the hooks whether an injected failure
 * applies.
 */
#include "platform/capture/simulated_port.h"

#include <algorithm>
#include <thread>

namespace Platform {
namespace Capture {

namespace {

class CSimulatedExtensionControl final : public IExtensionControl {
public:
    CSimulatedExtensionControl(std::shared_ptr<CSimulatedDevice> device, std::shared_ptr<CGraphHooks> hooks)
        : m_device(std::move(device)), m_token(std::move(hooks))
    {
    }

    // Every call is passed through unchanged; the device checks the request, applies any fault,
    // and logs the call with its result.
    HResult KsProperty(const KspNode* property, std::uint32_t propertyLength, void* data, std::uint32_t dataLength,
                       std::uint32_t* bytesReturned) override
    {
        return m_device->HandleProperty(property, propertyLength, data, dataLength, bytesReturned);
    }

private:
    std::shared_ptr<CSimulatedDevice> m_device;
    CLiveToken m_token;
};

// Set on a streaming thread: the filter that runs it and its stop request.
thread_local const void* t_streamOwner = nullptr;
// Both are set once, when a streaming thread begins. Comparing t_streamOwner with `this` tells a
// filter method that it is running inside its own frame callback.
thread_local StreamControl* t_streamControl = nullptr;

class CSimulatedCaptureFilter final : public ICaptureFilter {
public:
    CSimulatedCaptureFilter(std::shared_ptr<CSimulatedDevice> device, std::shared_ptr<CGraphHooks> hooks)
        : m_device(std::move(device)), m_token(std::move(hooks))
    {
    }

    ~CSimulatedCaptureFilter() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable()) return;
        m_device->RequestStop(*m_control);
        // A thread cannot join itself, so a filter released from its own callback detaches the
        // thread instead of joining it.
        if (t_streamOwner == this)
            m_thread.detach();  // released by its own callback: the loop ends after this frame
        else
            m_thread.join();
    }

    std::shared_ptr<ITopologyInfo> QueryTopologyInfo() override
    {
        // Returns null, not an error code, both for an injected failure and for a device
        // configured without topology.
        if (m_token.Hooks()->ShouldFail(GraphStep::QueryTopologyInfo) || !m_device->Config().hasTopology)
            return nullptr;
        return MakeNodeListTopology(m_device->Config().nodeTypes, m_device->Config().unreadableNodes, m_token.Hooks());
    }

    std::shared_ptr<IExtensionControl> QueryExtensionControl() override
    {
        if (m_token.Hooks()->ShouldFail(GraphStep::QueryExtensionControl) ||
            !m_device->Config().extensionControlAvailable)
            return nullptr;
        return std::make_shared<CSimulatedExtensionControl>(m_device, m_token.Hooks());
    }

    void NativeVideoSize(int* width, int* height) const override
    {
        *width = kFrameWidth;
        *height = kFrameHeight;
    }

    HResult StartStreaming(std::function<void(Frame&)> deliver) override
    {
        // This check comes before m_lock is taken, because another thread may hold m_lock while it
        // joins this very thread.
        if (t_streamOwner == this) return kUnexpected;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_thread.joinable()) {
            // A stream that is running and not asked to stop is left alone, so a repeated start
            // returns kOk without starting a second thread.
            if (!m_control->stop) return kOk;
            m_thread.join();  // stopped from its own callback earlier; it is finishing
        }
        if (!m_device->Connected()) return kDeviceNotConnected;
        // Each stream gets a fresh control. The thread holds its own reference to it, so replacing
        // m_control later does not pull the flag out from under a finishing loop.
        m_control = std::make_shared<StreamControl>();
        // The stream is counted before the thread exists, so ActiveStreams already shows it when
        // StartStreaming returns.
        m_device->StreamStarted();
        m_thread = std::thread([this, device = m_device, control = m_control, deliver = std::move(deliver)] {
            t_streamOwner = this;
            t_streamControl = control.get();
            device->StreamLoop(*control, deliver);
        });
        return kOk;
    }

    void StopStreaming() override
    {
        if (t_streamOwner == this) {
            // Only the flag is raised here. The thread stays joinable, and the next StartStreaming
            // or the destructor joins it.
            m_device->RequestStop(*t_streamControl);  // cannot wait for itself
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable()) return;
        m_device->RequestStop(*m_control);
        m_thread.join();
    }

private:
    std::shared_ptr<CSimulatedDevice> m_device;
    CLiveToken m_token;
    std::mutex m_lock;
    std::thread m_thread;
    std::shared_ptr<StreamControl> m_control;
};

}  // namespace

CSimulatedCapturePort::CSimulatedCapturePort() : m_hooks(std::make_shared<CGraphHooks>()) {}

std::shared_ptr<CSimulatedDevice> CSimulatedCapturePort::Plug(SimulatedDeviceConfig config)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Ids count up from 1 and are never reused, so a re-plugged model gets a new id, for example
    // "sim-3" after "sim-1" and "sim-2".
    auto device = std::make_shared<CSimulatedDevice>("sim-" + std::to_string(m_nextId++), std::move(config));
    m_devices.push_back(device);
    return device;
}

void CSimulatedCapturePort::Unplug(const std::shared_ptr<CSimulatedDevice>& device)
{
    if (!device) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }
    // Disconnect runs after m_lock is released, so enumeration and binding are not held up while
    // it waits for a frame in flight.
    device->Disconnect();
}

std::vector<std::shared_ptr<CSimulatedDevice>> CSimulatedCapturePort::Devices() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices;
}

HResult CSimulatedCapturePort::EnumerateVideoInputs(std::vector<DeviceEntry>* devices)
{
    if (!devices) return kPointer;
    // The list is cleared before the failure check, so a failed enumeration leaves the caller with
    // no entries.
    devices->clear();
    if (m_hooks->ShouldFail(GraphStep::EnumerateVideoInputs)) return kFail;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& device : m_devices) {
        DeviceEntry entry;
        entry.pathReadable = device->Config().pathReadable;
        // A device with an unreadable path is still listed, with an empty path but its id as the
        // node.
        if (entry.pathReadable) entry.devicePath = device->Config().devicePath;
        entry.node = device->Id();
        devices->push_back(std::move(entry));
    }
    return kOk;
}

std::shared_ptr<ICaptureFilter> CSimulatedCapturePort::BindCaptureFilter(const DeviceEntry& entry)
{
    if (m_hooks->ShouldFail(GraphStep::BindCaptureFilter)) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // A stale entry for an unplugged device matches nothing here and yields null.
    for (const auto& device : m_devices)
        if (device->Id() == entry.node) return std::make_shared<CSimulatedCaptureFilter>(device, m_hooks);
    return nullptr;
}

std::shared_ptr<IFilterGraph> CSimulatedCapturePort::CreateFilterGraph()
{
    if (m_hooks->ShouldFail(GraphStep::CreateFilterGraph)) return nullptr;
    return MakeFilterGraph(m_hooks);
}

std::shared_ptr<ICaptureGraphBuilder> CSimulatedCapturePort::CreateCaptureGraphBuilder()
{
    if (m_hooks->ShouldFail(GraphStep::CreateCaptureGraphBuilder)) return nullptr;
    return MakeCaptureGraphBuilder(m_hooks);
}

std::shared_ptr<ISampleGrabberFilter> CSimulatedCapturePort::CreateSampleGrabber()
{
    if (m_hooks->ShouldFail(GraphStep::CreateSampleGrabber)) return nullptr;
    return MakeSampleGrabber(m_hooks);
}

std::shared_ptr<IVideoRendererFilter> CSimulatedCapturePort::CreateVideoRenderer()
{
    if (m_hooks->ShouldFail(GraphStep::CreateVideoRenderer)) return nullptr;
    return MakeVideoRenderer(m_hooks);
}

}  // namespace Capture
}  // namespace Platform

