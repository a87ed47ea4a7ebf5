// The generic USB Video Class driver: finds the camera by its device-path ids, builds, runs and
// releases the capture graph (camera -> sample grabber -> renderer in the preview window) and reaches
// the camera's extension unit for the model drivers' register access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/camera/camera_base.h"
#include "engine/camera/image_grabber.h"
#include "platform/capture/capture_port.h"
#include "platform/os/lock.h"

namespace Corvane {

// One extension-unit property call; the driver stores the result and the bytes returned.
struct ExtensionUnitRequest {
    Platform::Capture::Guid propertySet;
    std::uint32_t controlSelector = 0;
    void* data = nullptr;
    std::uint32_t length = 0;
    Platform::Capture::HResult result = 0;
    std::uint32_t bytesReturned = 0;
};

// A request for the `length` bytes at `data` through control `selector` of property set `propertySet`.
inline ExtensionUnitRequest MakeExtensionUnitRequest(const Platform::Capture::Guid& propertySet, std::uint32_t selector,
                                                     void* data, std::uint32_t length)
{
    ExtensionUnitRequest request;
    request.propertySet = propertySet;
    request.controlSelector = selector;
    request.data = data;
    request.length = length;
    return request;
}

class CUVCCamera : public CICameraBase {
public:
    static constexpr int kGraphClosed = 4;
    static constexpr int kGraphMade = 3;
    static constexpr int kGraphRunning = 2;
    static constexpr std::uint32_t kNoNode = 65535;
    static constexpr int kSerialFieldSize = 64;
    // Extension-unit calls: no extension-unit control held; no request given.
    static constexpr Platform::Capture::HResult kNoControl = -1;
    static constexpr Platform::Capture::HResult kNullRequest = 87;

    CUVCCamera(const CUVCCamera&) = delete;
    CUVCCamera& operator=(const CUVCCamera&) = delete;

    // Clears the serial field, finds the device (its position becomes the device index, -1 when absent)
    // and makes the filter graph, the capture graph builder, the media control and the media events where
    // missing. On success graph state 3 and true; false when the device is absent, or (every graph object
    // released) when an object cannot be made.
    bool Open(const char* pid, const char* vid) override;
    // BuildGraph, then ResetLedState; false when BuildGraph fails.
    bool Run(CICameraImageReceiver* receiver, PreviewWindow preview) override;
    // ReleaseGraph with the same flag.
    void Close(bool immediate) override;
    // The serial field.
    const char* GetSerial(bool cached) override;
    // Releases the grabber (the filter objects) and the whole graph, stopping it at once.
    ~CUVCCamera() override;
    // Device index -1; stops the graph (at once, or once cued); clears the event window; releases the
    // grabber's filter, the media control and events, the builder, the graph and the extension-unit
    // control; node 65535, graph state 4.
    void ReleaseGraph(bool immediate) override;
    int GetDeviceIndex() const override { return m_deviceIndex.load(); }

    // Binds the first device whose path holds both texts and that offers a topology: its first
    // device-specific node becomes the extension-unit node; with such a node its extension-unit control is
    // taken (a device whose control cannot be taken is passed over) and its filter handed back through
    // `filter`. Without such a node the search ends with no filter handed back. Returns kOk when the
    // search ended on a device, kFail when none settled it.
    Platform::Capture::HResult BindDevice(const char* pid, const char* vid,
                                          std::shared_ptr<Platform::Capture::ICaptureFilter>* filter);
    // Builds and runs camera -> sample grabber -> renderer (windowless; clipped to and sized for
    // `preview` when given). Requires kGraphMade and a media control. On success kGraphRunning; on any
    // failure the intermediate objects, the extension-unit control and the grabber's filter are released
    // and the failure returned.
    Platform::Capture::HResult BuildGraph(PreviewWindow preview, CICameraImageReceiver* receiver);
    // Extension-unit property get / set on the extension-unit node. Return the property call's result (also
    // stored in the request with the bytes returned), kNoControl without an extension-unit control,
    // kNullRequest for a null request. Serialised with the model drivers' register operations.
    Platform::Capture::HResult GetExtensionUnit(ExtensionUnitRequest* request);
    Platform::Capture::HResult SetExtensionUnit(ExtensionUnitRequest* request);

    // The graph state (4 closed, 3 graph objects made, 2 running), the extension-unit node (65535 when
    // none) and the embedded grabber.
    int GraphState() const { return m_graphState.load(); }
    std::uint32_t ExtensionUnitNode() const;
    const CImageGrabber& Grabber() const { return m_grabber; }

protected:
    // `port` null: the process-wide capture port.
    explicit CUVCCamera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);

    // Held around every register operation of a driver (recursive: a model operation holds it across
    // several extension-unit calls).
    Platform::CRecursiveLock& RegisterLock() const { return m_registerLock; }
    // The 64-byte serial field (always zero-terminated: byte 63 is never written).
    char* SerialField() { return m_serial; }
    // Replaces the serial field with `text` (cut to 63 characters, the rest zeroed).
    void SetSerialField(const char* text);

private:
    // The steps of BuildGraph; each returns the first failing call's result (kFail for a missing object).
    // The graph's builder gets the graph, and the bound device's filter joins it as "Video Capture".
    Platform::Capture::HResult AddCaptureFilter(std::shared_ptr<Platform::Capture::ICaptureFilter>* capture);
    // A sample grabber, when the port offers one, delivering 24-bit frames to `receiver`.
    Platform::Capture::HResult AddSampleGrabber(CICameraImageReceiver* receiver);
    // The windowless renderer, clipped to `preview` when given.
    Platform::Capture::HResult AddRenderer(PreviewWindow preview,
                                           std::shared_ptr<Platform::Capture::IVideoRendererFilter>* renderer);
    // With a preview: the whole native picture shown over the preview's client area.
    Platform::Capture::HResult FitPreview(PreviewWindow preview, Platform::Capture::IVideoRendererFilter& renderer);
    Platform::Capture::HResult ExtensionUnitCall(ExtensionUnitRequest* request, std::uint32_t flag);
    void ReleaseGraphObjects();
    void ReleaseExtensionControl();

    std::shared_ptr<Platform::Capture::ICapturePort> m_port;
    std::atomic<int> m_graphState{kGraphClosed};
    std::shared_ptr<Platform::Capture::IFilterGraph> m_graph;
    std::shared_ptr<Platform::Capture::ICaptureGraphBuilder> m_builder;
    std::shared_ptr<Platform::Capture::IMediaControl> m_mediaControl;
    std::shared_ptr<Platform::Capture::IMediaEvents> m_mediaEvents;
    std::shared_ptr<Platform::Capture::IExtensionControl> m_ksControl;
    std::uint32_t m_nodeId = kNoNode;
    CImageGrabber m_grabber;
    long m_notifyMessage = 0;
    std::atomic<int> m_deviceIndex{-1};
    char m_pid[64] = {};
    char m_vid[64] = {};
    char m_serial[kSerialFieldSize] = {};
    mutable Platform::CRecursiveLock m_registerLock;
};

}  // namespace Corvane
