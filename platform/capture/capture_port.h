// The capture port: the small set of objects the UVC camera driver needs from the platform's
// capture framework. Devices are enumerated with device paths that carry "vid_xxxx&pid_xxxx";
// a bound device offers its topology and its extension-unit control; a filter graph joins the
// camera, a sample grabber (frames to the engine) and a video renderer (frames to a preview target)
// and streams 640 x 480 24-bit BGR frames, rows bottom-up, on a streaming thread.
// Backends: the simulated camera (simulated_port.h) and V4L2 (v4l2_port.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/guid.h"
#include "platform/capture/result.h"

namespace Platform {
namespace Capture {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr long kFrameBytes = kFrameWidth * kFrameHeight * 3;

struct Rect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

inline bool operator==(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One frame on the streaming thread: 24-bit BGR, rows bottom-up, `length` bytes of `width` x `height`
// pixels. The buffer is writable and belongs to the stream; it is valid only during the call.
struct Frame {
    double sampleTime = 0.0;
    std::uint8_t* data = nullptr;
    long length = 0;
    int width = 0;
    int height = 0;
};

// Where the renderer shows the live picture (a window's picture box, or a test recorder).
// Present is called on the streaming thread, after the sample-grabber callback has seen the frame.
class IPreviewTarget {
public:
    virtual ~IPreviewTarget() = default;
    // The area the picture is drawn into, in the target's own coordinates.
    virtual Rect ClientRect() const = 0;
    // Shows `frame`; `source` is the part of the frame and `destination` the part of the client area.
    virtual void Present(const Frame& frame, const Rect& source, const Rect& destination) = 0;
};

// Callback interface of the sample grabber. The first three slots are the reference-counting
// basics the grabber callback object answers.
class ISampleGrabberCB {
public:
    virtual ~ISampleGrabberCB() = default;
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    // Method 0: called with the sample (here the Frame record).
    virtual HResult SampleCB(double sampleTime, void* sample) = 0;
    // Method 1: called with the frame bytes.
    virtual HResult BufferCB(double sampleTime, std::uint8_t* buffer, long length) = 0;
};

enum class FilterKind { Capture, SampleGrabber, VideoRenderer };

// Any filter that can be added to a graph.
class IFilter {
public:
    virtual ~IFilter() = default;
    virtual FilterKind Kind() const = 0;
};

// Property request addressed to a topology node (32 bytes: set, id, flags, node id, reserved).
struct KsProperty {
    Guid set;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
};
struct KspNode {
    KsProperty property;
    std::uint32_t nodeId = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(KspNode) == 32, "node property request is 32 bytes");

constexpr std::uint32_t kPropertyGet = 0x00000001;
constexpr std::uint32_t kPropertySet = 0x00000002;
constexpr std::uint32_t kPropertyTopology = 0x10000000;

// The device's extension-unit access: one property call per request.
class IExtensionControl {
public:
    virtual ~IExtensionControl() = default;
    // Issues `property` (get or set, topology flag) with `data` of `dataLength` bytes; a get fills `data`.
    // `propertyLength` must be sizeof(KspNode). Returns kOk, or a failure with nothing returned.
    virtual HResult KsProperty(const KspNode* property, std::uint32_t propertyLength, void* data,
                               std::uint32_t dataLength, std::uint32_t* bytesReturned) = 0;
};

// The device's topology: its units and terminals as numbered nodes.
class ITopologyInfo {
public:
    virtual ~ITopologyInfo() = default;
    // Number of nodes; kPointer for a null `count`.
    virtual HResult NumberOfNodes(std::uint32_t* count) = 0;
    // The node's type (kNodeTypeDevSpecific for an extension unit). Fails for an unreadable node.
    virtual HResult NodeType(std::uint32_t index, Guid* type) = 0;
};

// A bound camera.
class ICaptureFilter : public IFilter {
public:
    FilterKind Kind() const override { return FilterKind::Capture; }
    // Null when the device offers no topology.
    virtual std::shared_ptr<ITopologyInfo> QueryTopologyInfo() = 0;
    // Null when the device's extension unit cannot be reached.
    virtual std::shared_ptr<IExtensionControl> QueryExtensionControl() = 0;
    // Frame size the camera streams.
    virtual void NativeVideoSize(int* width, int* height) const = 0;
    // Used by the graph: starts the streaming thread, which calls `deliver` once per frame.
    virtual HResult StartStreaming(std::function<void(Frame&)> deliver) = 0;
    // Used by the graph: ends streaming and returns once `deliver` is no longer running
    // (at once, without waiting, when called on the streaming thread itself).
    virtual void StopStreaming() = 0;
};

enum class MajorType { Video };
struct MediaType {
    MajorType major = MajorType::Video;
    Guid subtype;
    std::uint32_t sampleSize = 0;
};

class ISampleGrabber {
public:
    virtual ~ISampleGrabber() = default;
    // `method` 0 calls SampleCB, 1 calls BufferCB. The callback object is not owned.
    virtual HResult SetCallback(ISampleGrabberCB* callback, int method) = 0;
    // The frame type the grabber asks for (recorded; the stream is always 24-bit BGR).
    virtual HResult SetMediaType(const MediaType& type) = 0;
    // One-shot: only the first frame reaches the callback.
    virtual HResult SetOneShot(bool oneShot) = 0;
    virtual HResult SetBufferSamples(bool buffer) = 0;
};

class ISampleGrabberFilter : public IFilter, public ISampleGrabber {
public:
    FilterKind Kind() const override { return FilterKind::SampleGrabber; }
};

// Rendering modes of a video renderer (1 to 4); a new renderer starts windowed.
constexpr int kRenderingModeWindowed = 1;
constexpr int kRenderingModeWindowless = 2;

class IVideoRenderer {
public:
    virtual ~IVideoRenderer() = default;
    // 1 to 4; only the windowless mode (2) takes a clipping window.
    virtual HResult SetRenderingMode(int mode) = 0;
    // Requires the windowless mode. The target is not owned and must outlive the running graph.
    virtual HResult SetVideoClippingWindow(IPreviewTarget* target) = 0;
    // Fails until the renderer is connected to a stream.
    virtual HResult GetNativeVideoSize(long* width, long* height) = 0;
    // The part of the frame shown and where in the window; a null rectangle keeps the current one.
    virtual HResult SetVideoPosition(const Rect* source, const Rect* destination) = 0;
};

class IVideoRendererFilter : public IFilter, public IVideoRenderer {
public:
    FilterKind Kind() const override { return FilterKind::VideoRenderer; }
};

class IMediaControl {
public:
    virtual ~IMediaControl() = default;
    // Starts streaming through the rendered chain.
    virtual HResult Run() = 0;
    // Stops at once; returns after the streaming thread has left its callbacks.
    virtual HResult Stop() = 0;
    // Stops once the frame in flight has been delivered; returns after the streaming thread has left.
    virtual HResult StopWhenReady() = 0;
};

class IMediaEvents {
public:
    virtual ~IMediaEvents() = default;
    // Where graph events are posted (recorded only: nothing posts events here).
    virtual HResult SetNotifyWindow(void* window, long message, long param) = 0;
};

class IFilterGraph {
public:
    virtual ~IFilterGraph() = default;
    // Adds `filter` under `name`; kPointer for a null filter.
    virtual HResult AddFilter(const std::shared_ptr<IFilter>& filter, const std::string& name) = 0;
    // Null when the interface cannot be obtained.
    virtual std::shared_ptr<IMediaControl> QueryMediaControl() = 0;
    virtual std::shared_ptr<IMediaEvents> QueryMediaEvents() = 0;
};

enum class PinCategory { Preview, Capture };

class ICaptureGraphBuilder {
public:
    virtual ~ICaptureGraphBuilder() = default;
    // The graph RenderStream works in; it must come from the same port.
    virtual HResult SetFiltergraph(const std::shared_ptr<IFilterGraph>& graph) = 0;
    // Connects `source` through `intermediate` (may be null) to `sink`; all must be in the graph.
    virtual HResult RenderStream(PinCategory category, MajorType type, const std::shared_ptr<IFilter>& source,
                                 const std::shared_ptr<IFilter>& intermediate,
                                 const std::shared_ptr<IFilter>& sink) = 0;
};

// One entry of the video-input enumeration. `node` identifies the device to the backend.
struct DeviceEntry {
    bool pathReadable = true;
    std::string devicePath;
    std::string node;
};

// The port: device enumeration, binding and the graph objects. Thread-safe.
class ICapturePort {
public:
    virtual ~ICapturePort() = default;
    // Lists the video-input devices in a stable order. Returns kOk (also for an empty list) or a
    // failure when the category cannot be enumerated.
    virtual HResult EnumerateVideoInputs(std::vector<DeviceEntry>* devices) = 0;
    // The capture filter of an enumerated device; null when it cannot be bound (e.g. it is gone).
    virtual std::shared_ptr<ICaptureFilter> BindCaptureFilter(const DeviceEntry& device) = 0;
    // Graph objects; null when one cannot be made.
    virtual std::shared_ptr<IFilterGraph> CreateFilterGraph() = 0;
    virtual std::shared_ptr<ICaptureGraphBuilder> CreateCaptureGraphBuilder() = 0;
    virtual std::shared_ptr<ISampleGrabberFilter> CreateSampleGrabber() = 0;
    virtual std::shared_ptr<IVideoRendererFilter> CreateVideoRenderer() = 0;
};

}  // namespace Capture
}  // namespace Platform
