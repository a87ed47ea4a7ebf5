// The simulated capture port: a list of simulated cameras that tests plug and unplug at run time,
// the shared graph objects, injected failures of any graph step, a call log and a count of live
// port objects (to see that a driver released everything).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/capture_graph.h"
#include "platform/capture/capture_port.h"
#include "platform/capture/simulated_camera.h"

namespace Platform {
namespace Capture {

class CSimulatedCapturePort : public ICapturePort {
public:
    CSimulatedCapturePort();

    // Attaches a new device at the end of the enumeration and returns it.
    std::shared_ptr<CSimulatedDevice> Plug(SimulatedDeviceConfig config);
    // Detaches `device`: it leaves the enumeration, stops sending frames and fails every
    // extension-unit call. Plugging the same model again makes a new device.
    void Unplug(const std::shared_ptr<CSimulatedDevice>& device);
    // The attached devices in enumeration order.
    std::vector<std::shared_ptr<CSimulatedDevice>> Devices() const;

    // The next check of `step` fails.
    void FailOnce(GraphStep step) { m_hooks->FailOnce(step); }
    // Log of graph calls ("AddFilter Video Capture", "Run", "StopWhenReady", ...).
    std::vector<std::string> Calls() const { return m_hooks->Calls(); }
    void ClearCalls() { m_hooks->ClearCalls(); }
    // Port objects alive now (graphs, builders, controls, filters, topology and extension controls).
    int LiveObjects() const { return m_hooks->LiveObjects(); }

    HResult EnumerateVideoInputs(std::vector<DeviceEntry>* devices) override;
    std::shared_ptr<ICaptureFilter> BindCaptureFilter(const DeviceEntry& device) override;
    std::shared_ptr<IFilterGraph> CreateFilterGraph() override;
    std::shared_ptr<ICaptureGraphBuilder> CreateCaptureGraphBuilder() override;
    std::shared_ptr<ISampleGrabberFilter> CreateSampleGrabber() override;
    std::shared_ptr<IVideoRendererFilter> CreateVideoRenderer() override;

private:
    std::shared_ptr<CGraphHooks> m_hooks;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<CSimulatedDevice>> m_devices;
    int m_nextId = 1;
};

}  // namespace Capture
}  // namespace Platform
