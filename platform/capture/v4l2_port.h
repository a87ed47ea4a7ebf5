// The V4L2 capture port for real USB Video Class cameras: capture nodes with USB ids from sysfs,
// the extension unit found by its GUID in the USB descriptors and driven with UVCIOC_CTRL_QUERY,
// 640 x 480 GREY or YUYV frames converted to 24-bit BGR bottom-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/capture/capture_graph.h"
#include "platform/capture/capture_port.h"
#include "platform/capture/frame_convert.h"
#include "platform/capture/v4l2_sysfs.h"

namespace Platform {
namespace Capture {

struct V4l2PortOptions {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    LumaRange luma = LumaRange::Full;
};

// True when `node` opens as a V4L2 device that captures video (metadata nodes are not).
bool IsV4l2CaptureNode(const std::string& node);

class CV4l2CapturePort : public ICapturePort {
public:
    // Looks for cameras under the options' sysfs and device folders at each enumeration.
    explicit CV4l2CapturePort(V4l2PortOptions options = {});

    // The capture nodes found now, in enumeration order.
    std::vector<V4l2DeviceInfo> Devices() const;

    HResult EnumerateVideoInputs(std::vector<DeviceEntry>* devices) override;
    std::shared_ptr<ICaptureFilter> BindCaptureFilter(const DeviceEntry& device) override;
    std::shared_ptr<IFilterGraph> CreateFilterGraph() override;
    std::shared_ptr<ICaptureGraphBuilder> CreateCaptureGraphBuilder() override;
    std::shared_ptr<ISampleGrabberFilter> CreateSampleGrabber() override;
    std::shared_ptr<IVideoRendererFilter> CreateVideoRenderer() override;

private:
    V4l2PortOptions m_options;
    std::shared_ptr<CGraphHooks> m_hooks;  // none: no call log, no injected failures
};

}  // namespace Capture
}  // namespace Platform
