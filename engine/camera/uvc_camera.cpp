/*
 * Runs a UVC camera through the capture port in a fixed order. Open finds the device and makes the
 * graph, builder, media control and event objects. Run builds the graph from a capture filter, an
 * optional sample grabber and a renderer, starts it, and resets the LED state; ReleaseGraph stops
 * and drops everything. BindDevice records the device-specific topology node and the extension
 * control, which ExtensionUnitCall uses for every register get and set under m_registerLock.
 * m_graphState moves from made to running to closed.
 */
#include "engine/camera/uvc_camera.h"

#include <cstring>
#include <vector>

#include "engine/camera/device_detection.h"
#include "platform/capture/port_selection.h"

namespace Corvane {

using namespace Platform::Capture;

namespace {

void CopyText(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    // The field is zero-filled, then at most size - 1 bytes are copied, so it always ends with a
    // terminator; for example, 25 characters in a 20-byte field keep 19 characters and a zero.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

CUVCCamera::CUVCCamera(std::shared_ptr<ICapturePort> port)
    : m_port(port ? std::move(port) : CurrentCapturePort())
{
}

CUVCCamera::~CUVCCamera()
{
    ReleaseGraph(true);
    m_grabber.ReleaseFilter();
}

void CUVCCamera::SetSerialField(const char* text)
{
    std::lock_guard<Platform::CRecursiveLock> guard(m_registerLock);
    CopyText(m_serial, sizeof m_serial, text ? text : "");
}

std::uint32_t CUVCCamera::ExtensionUnitNode() const
{
    std::lock_guard<Platform::CRecursiveLock> guard(m_registerLock);
    return m_nodeId;
}

const char* CUVCCamera::GetSerial(bool) { return m_serial; }

bool CUVCCamera::Open(const char* pid, const char* vid)
{
    SetSerialField("");
    const int index = FindDevice(*m_port, pid, vid);
    // The index is stored even when it is -1, so GetDeviceIndex reports a failed search.
    m_deviceIndex = index;
    if (index < 0) return false;
    // The prepared texts are kept so that BuildGraph can bind the same device later.
    CopyText(m_pid, sizeof m_pid, DeviceIdText(pid));
    CopyText(m_vid, sizeof m_vid, DeviceIdText(vid));

    // Each object is made only when it is missing and only once the one before it exists, so a
    // repeated Open reuses what an earlier call made.
    if (!m_graph) m_graph = m_port->CreateFilterGraph();
    if (m_graph && !m_builder) m_builder = m_port->CreateCaptureGraphBuilder();
    if (m_graph && m_builder && !m_mediaControl) m_mediaControl = m_graph->QueryMediaControl();
    if (m_graph && m_builder && m_mediaControl && !m_mediaEvents) m_mediaEvents = m_graph->QueryMediaEvents();
    // If any object is missing, all of them are released, so a failed Open leaves no partial graph
    // behind.
    if (!m_graph || !m_builder || !m_mediaControl || !m_mediaEvents) {
        ReleaseGraphObjects();
        ReleaseExtensionControl();
        return false;
    }
    m_notifyMessage = 0;
    m_graphState = kGraphMade;
    return true;
}

HResult CUVCCamera::BindDevice(const char* pid, const char* vid, std::shared_ptr<ICaptureFilter>* filter)
{
    if (filter) filter->reset();
    const std::string pidText = DeviceIdText(pid);
    const std::string vidText = DeviceIdText(vid);
    std::vector<DeviceEntry> devices;
    if (!Succeeded(m_port->EnumerateVideoInputs(&devices))) return kFail;

    for (const auto& device : devices) {
        if (!device.pathReadable || !DevicePathMatches(device.devicePath, pidText, vidText)) continue;
        auto capture = m_port->BindCaptureFilter(device);
        if (!capture) continue;
        auto topology = capture->QueryTopologyInfo();
        std::lock_guard<Platform::CRecursiveLock> guard(m_registerLock);
        // The node is reset for each candidate, so an earlier device's node is never used for this
        // one.
        m_nodeId = kNoNode;
        if (!topology) continue;

        std::uint32_t count = 0;
        // A failed node count is treated as zero nodes, which leaves m_nodeId at kNoNode.
        if (!Succeeded(topology->NumberOfNodes(&count))) count = 0;
        for (std::uint32_t node = 0; node < count; ++node) {
            Guid type;
            if (!Succeeded(topology->NodeType(node, &type))) continue;
            if (type == kNodeTypeDevSpecific) {
                m_nodeId = node;
                break;
            }
        }
        // The search ends at this device with `filter` left empty and no extension control
        // queried.
        if (m_nodeId == kNoNode) return kOk;  // the device settles the search, but cannot be run

        m_ksControl.reset();
        m_ksControl = capture->QueryExtensionControl();
        // A device without an extension control is passed over, and the next matching device is
        // tried.
        if (!m_ksControl) continue;
        if (filter) *filter = capture;
        return kOk;
    }
    return kFail;
}

HResult CUVCCamera::AddCaptureFilter(std::shared_ptr<ICaptureFilter>* capture)
{
    // The builder must know the graph before RenderStream; binding then stores the extension
    // control of the same capture filter that is added here.
    HResult hr = m_builder->SetFiltergraph(m_graph);
    if (Succeeded(hr)) hr = BindDevice(m_pid, m_vid, capture);
    if (Succeeded(hr)) hr = m_graph->AddFilter(*capture, "Video Capture");
    return hr;
}

HResult CUVCCamera::AddSampleGrabber(CICameraImageReceiver* receiver)
{
    // The grabber is optional: without it the preview still shows, but no frame reaches the engine.
    auto grabber = m_port->CreateSampleGrabber();
    if (!grabber) return kOk;
    const HResult hr = m_graph->AddFilter(grabber, "Sample Grabber");
    if (!Succeeded(hr)) return hr;
    // The aliasing shared_ptr shares ownership with `grabber` while pointing at the same object as
    // its grabber interface.
    m_grabber.SetFilter(grabber, std::shared_ptr<ISampleGrabber>(grabber, grabber.get()));
    m_grabber.SetReceiver(receiver);
    m_grabber.Grabber()->SetCallback(&m_grabber, 1);
    MediaType type;
    type.major = MajorType::Video;
    type.subtype = kMediaSubtypeRgb24;
    // Requests RGB24 frames of the size BufferCB checks: 640 x 480 x 3 = 921600 bytes.
    type.sampleSize = static_cast<std::uint32_t>(CImageGrabber::kFrameBytes);
    m_grabber.Grabber()->SetMediaType(type);
    // Not one-shot, so the callback keeps receiving every frame instead of stopping after the
    // first.
    m_grabber.Grabber()->SetOneShot(false);
    m_grabber.Grabber()->SetBufferSamples(true);
    return kOk;
}

HResult CUVCCamera::AddRenderer(PreviewWindow preview, std::shared_ptr<IVideoRendererFilter>* renderer)
{
    *renderer = m_port->CreateVideoRenderer();
    if (!*renderer) return kFail;
    HResult hr = m_graph->AddFilter(*renderer, "Video Mixing Renderer");
    // Windowless mode is set before the clipping window; a null preview skips the window.
    if (Succeeded(hr)) hr = (*renderer)->SetRenderingMode(kRenderingModeWindowless);
    if (Succeeded(hr) && preview) hr = (*renderer)->SetVideoClippingWindow(preview);
    return hr;
}

HResult CUVCCamera::FitPreview(PreviewWindow preview, IVideoRendererFilter& renderer)
{
    if (!preview) return kOk;
    long width = 0;
    long height = 0;
    const HResult hr = renderer.GetNativeVideoSize(&width, &height);
    if (!Succeeded(hr)) return hr;
    // The whole native picture is mapped onto the preview's client area; for example, a 640 x 480
    // source is stretched into a 320 x 240 box.
    const Rect source{0, 0, width, height};
    const Rect destination = preview->ClientRect();
    return renderer.SetVideoPosition(&source, &destination);
}

HResult CUVCCamera::BuildGraph(PreviewWindow preview, CICameraImageReceiver* receiver)
{
    // Only a graph made by a successful Open, and not yet running, can be built.
    if (m_graphState != kGraphMade || !m_mediaControl) return kUnexpected;

    std::shared_ptr<ICaptureFilter> capture;
    std::shared_ptr<IVideoRendererFilter> renderer;
    HResult hr = AddCaptureFilter(&capture);
    if (Succeeded(hr)) hr = AddSampleGrabber(receiver);
    if (Succeeded(hr)) hr = AddRenderer(preview, &renderer);
    if (Succeeded(hr))
        hr = m_builder->RenderStream(PinCategory::Preview, MajorType::Video, capture, m_grabber.Filter(), renderer);
    if (Succeeded(hr)) hr = FitPreview(preview, *renderer);
    if (Succeeded(hr)) hr = m_mediaControl->Run();
    // On failure only the extension control and the grabber are dropped; the graph objects and the
    // made state stay until ReleaseGraph.
    if (!Succeeded(hr)) {
        capture.reset();
        renderer.reset();
        ReleaseExtensionControl();
        m_grabber.ReleaseFilter();
        return hr;
    }
    m_graphState = kGraphRunning;
    return kOk;
}

bool CUVCCamera::Run(CICameraImageReceiver* receiver, PreviewWindow preview)
{
    if (!Succeeded(BuildGraph(preview, receiver))) return false;
    // The LED cache restarts from 0 for the new stream.
    ResetLedState();
    return true;
}

void CUVCCamera::ReleaseGraph(bool immediate)
{
    // Cleared first, so GetDeviceIndex reports -1 from here on.
    m_deviceIndex = -1;
    if (m_mediaControl) {
        // Both wait for the streaming thread to leave the frame callback.
        if (immediate)
            m_mediaControl->Stop();
        else
            m_mediaControl->StopWhenReady();
    }
    if (m_mediaEvents) m_mediaEvents->SetNotifyWindow(nullptr, m_notifyMessage, 0);
    m_grabber.ReleaseFilter();
    ReleaseGraphObjects();
    ReleaseExtensionControl();
    // The graph objects are gone now, so BuildGraph requires a new Open.
    m_graphState = kGraphClosed;
}

void CUVCCamera::Close(bool immediate) { ReleaseGraph(immediate); }

void CUVCCamera::ReleaseGraphObjects()
{
    m_mediaControl.reset();
    m_mediaEvents.reset();
    m_builder.reset();
    m_graph.reset();
}

void CUVCCamera::ReleaseExtensionControl()
{
    std::lock_guard<Platform::CRecursiveLock> guard(m_registerLock);
    m_ksControl.reset();
    // The node is cleared along with the control, so no later call addresses an old node.
    m_nodeId = kNoNode;
}

HResult CUVCCamera::GetExtensionUnit(ExtensionUnitRequest* request) { return ExtensionUnitCall(request, kPropertyGet); }

HResult CUVCCamera::SetExtensionUnit(ExtensionUnitRequest* request) { return ExtensionUnitCall(request, kPropertySet); }

HResult CUVCCamera::ExtensionUnitCall(ExtensionUnitRequest* request, std::uint32_t flag)
{
    if (!request) return kNullRequest;
    std::lock_guard<Platform::CRecursiveLock> guard(m_registerLock);
    // Without a bound control, every get and set fails with kNoControl, as it does after
    // ReleaseGraph.
    if (!m_ksControl) return kNoControl;
    KspNode property;
    property.property.set = request->propertySet;
    property.property.id = request->controlSelector;
    // The topology flag together with nodeId sends the property to the device-specific node found
    // by BindDevice.
    property.property.flags = kPropertyTopology | flag;
    property.nodeId = m_nodeId;
    std::uint32_t returned = 0;
    const HResult hr = m_ksControl->KsProperty(&property, sizeof property, request->data, request->length, &returned);
    // The result and the returned byte count are written back into the request for the caller.
    request->result = hr;
    request->bytesReturned = returned;
    return hr;
}

}  // namespace Corvane
