/*
 * Provides the simulated filter-graph objects a capture backend connects to its own capture
 * filter. CFilterGraph owns a GraphCore that its media control, its media events and a capture
 * graph builder bound by SetFiltergraph all share. The expected order is: AddFilter for each
 * filter, SetFiltergraph, RenderStream, then Run. RenderStream records the route (source, optional
 * sample grabber, renderer) and connects the renderer at the source's native size. Run then starts
 * the source with a closure that hands each frame to the grabber and then to the renderer. Every
 * object holds a CLiveToken on the shared CGraphHooks, which logs calls and serves injected
 * failures. Each object keeps its own mutex and runs streaming callbacks outside it.
 */
#include "platform/capture/capture_graph.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Platform {
namespace Capture {

// There is no default case, so a value outside the listed enumerators falls through to "?".
const char* GraphStepName(GraphStep step)
{
    switch (step) {
    case GraphStep::EnumerateVideoInputs: return "EnumerateVideoInputs";
    case GraphStep::BindCaptureFilter: return "BindCaptureFilter";
    case GraphStep::QueryTopologyInfo: return "QueryTopologyInfo";
    case GraphStep::QueryExtensionControl: return "QueryExtensionControl";
    case GraphStep::CreateFilterGraph: return "CreateFilterGraph";
    case GraphStep::CreateCaptureGraphBuilder: return "CreateCaptureGraphBuilder";
    case GraphStep::QueryMediaControl: return "QueryMediaControl";
    case GraphStep::QueryMediaEvents: return "QueryMediaEvents";
    case GraphStep::CreateSampleGrabber: return "CreateSampleGrabber";
    case GraphStep::CreateVideoRenderer: return "CreateVideoRenderer";
    case GraphStep::SetFiltergraph: return "SetFiltergraph";
    case GraphStep::AddCaptureFilter: return "AddCaptureFilter";
    case GraphStep::AddSampleGrabber: return "AddSampleGrabber";
    case GraphStep::AddVideoRenderer: return "AddVideoRenderer";
    case GraphStep::SetRenderingMode: return "SetRenderingMode";
    case GraphStep::SetVideoClippingWindow: return "SetVideoClippingWindow";
    case GraphStep::RenderStream: return "RenderStream";
    case GraphStep::GetNativeVideoSize: return "GetNativeVideoSize";
    case GraphStep::SetVideoPosition: return "SetVideoPosition";
    case GraphStep::Run: return "Run";
    }
    return "?";
}

void CGraphHooks::FailOnce(GraphStep step)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The multiset lets FailOnce be called twice for the same step to queue two failures; each
    // ShouldFail uses up one of them.
    m_failures.insert(step);
}

bool CGraphHooks::ShouldFail(GraphStep step)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_failures.find(step);
    if (it == m_failures.end()) return false;
    // Erasing by iterator removes a single queued failure, not every entry for the step.
    m_failures.erase(it);
    return true;
}

void CGraphHooks::Note(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
    // The log keeps at most kCallLimit lines; for example, the 10001st note drops the oldest line.
    if (m_calls.size() > kCallLimit) m_calls.pop_front();
}

std::vector<std::string> CGraphHooks::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy is taken under the lock, so callers get a consistent snapshot while other threads
    // keep logging.
    return {m_calls.begin(), m_calls.end()};
}

void CGraphHooks::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

namespace {

// Without hooks, no step ever fails and nothing is logged.
bool Fails(const std::shared_ptr<CGraphHooks>& hooks, GraphStep step) { return hooks && hooks->ShouldFail(step); }

void Note(const std::shared_ptr<CGraphHooks>& hooks, const std::string& call)
{
    if (hooks) hooks->Note(call);
}

std::string RectText(const Rect& r)
{
    char text[96];
    // Formats a rectangle as "(left,top,right,bottom)" for the call log.
    std::snprintf(text, sizeof text, "(%ld,%ld,%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

class CSampleGrabber final : public ISampleGrabberFilter {
public:
    explicit CSampleGrabber(std::shared_ptr<CGraphHooks> hooks) : m_token(std::move(hooks)) {}

    HResult SetCallback(ISampleGrabberCB* callback, int method) override
    {
        // Only methods 0 and 1 are accepted; Deliver calls SampleCB for 0 and BufferCB for 1.
        if (method != 0 && method != 1) return kInvalidArgument;
        std::lock_guard<std::mutex> guard(m_lock);
        // The callback is kept as a raw pointer; nothing here keeps the callback object alive.
        m_callback = callback;
        m_method = method;
        Note(m_token.Hooks(), std::string("SetCallback ") + (callback ? "set" : "null") + " " + std::to_string(method));
        return kOk;
    }

    HResult SetMediaType(const MediaType& type) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_type = type;
        Note(m_token.Hooks(), "SetMediaType video " + type.subtype.ToString() + " " + std::to_string(type.sampleSize));
        return kOk;
    }

    HResult SetOneShot(bool oneShot) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_oneShot = oneShot;
        Note(m_token.Hooks(), std::string("SetOneShot ") + (oneShot ? "1" : "0"));
        return kOk;
    }

    HResult SetBufferSamples(bool buffer) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bufferSamples = buffer;
        Note(m_token.Hooks(), std::string("SetBufferSamples ") + (buffer ? "1" : "0"));
        return kOk;
    }

    // Streaming thread: hands the frame to the callback (the callback runs without the lock).
    void Deliver(Frame& frame)
    {
        ISampleGrabberCB* callback = nullptr;
        int method = 1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // In one-shot mode, only the first frame that reaches Deliver is passed on; later
            // frames return here.
            if (m_oneShot && m_delivered) return;
            m_delivered = true;
            // The callback and method are copied under the lock so the callback runs unlocked. A
            // callback that calls SetCallback therefore does not block on this non-recursive
            // mutex.
            callback = m_callback;
            method = m_method;
        }
        if (!callback) return;
        if (method == 1)
            callback->BufferCB(frame.sampleTime, frame.data, frame.length);
        else
            callback->SampleCB(frame.sampleTime, &frame);
    }

private:
    CLiveToken m_token;
    std::mutex m_lock;
    ISampleGrabberCB* m_callback = nullptr;
    int m_method = 1;
    MediaType m_type;
    bool m_oneShot = false;
    bool m_bufferSamples = false;
    bool m_delivered = false;
};

class CVideoRenderer final : public IVideoRendererFilter {
public:
    explicit CVideoRenderer(std::shared_ptr<CGraphHooks> hooks) : m_token(std::move(hooks)) {}

    HResult SetRenderingMode(int mode) override
    {
        // The injected failure is checked before the argument, so it fires even for an invalid
        // mode.
        if (Fails(m_token.Hooks(), GraphStep::SetRenderingMode)) return kFail;
        if (mode < 1 || mode > 4) return kInvalidArgument;
        std::lock_guard<std::mutex> guard(m_lock);
        m_mode = mode;
        Note(m_token.Hooks(), "SetRenderingMode " + std::to_string(mode));
        return kOk;
    }

    HResult SetVideoClippingWindow(IPreviewTarget* target) override
    {
        if (Fails(m_token.Hooks(), GraphStep::SetVideoClippingWindow)) return kFail;
        std::lock_guard<std::mutex> guard(m_lock);
        // A clipping window is accepted only after SetRenderingMode has chosen windowless mode. In
        // the default windowed mode this returns kUnexpected.
        if (m_mode != kRenderingModeWindowless) return kUnexpected;
        m_target = target;
        Note(m_token.Hooks(), std::string("SetVideoClippingWindow ") + (target ? "set" : "null"));
        return kOk;
    }

    HResult GetNativeVideoSize(long* width, long* height) override
    {
        if (Fails(m_token.Hooks(), GraphStep::GetNativeVideoSize)) return kFail;
        if (!width || !height) return kPointer;
        std::lock_guard<std::mutex> guard(m_lock);
        // The native size is known only after RenderStream has called Connect.
        if (!m_connected) return kUnexpected;
        *width = m_width;
        *height = m_height;
        Note(m_token.Hooks(), "GetNativeVideoSize");
        return kOk;
    }

    HResult SetVideoPosition(const Rect* source, const Rect* destination) override
    {
        if (Fails(m_token.Hooks(), GraphStep::SetVideoPosition)) return kFail;
        std::lock_guard<std::mutex> guard(m_lock);
        // A null rectangle leaves that rectangle unchanged; the log always shows both current
        // rectangles.
        if (source) m_source = *source;
        if (destination) m_destination = *destination;
        Note(m_token.Hooks(), "SetVideoPosition " + RectText(m_source) + " " + RectText(m_destination));
        return kOk;
    }

    void Connect(int width, int height)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connected = true;
        m_width = width;
        m_height = height;
        // The source rectangle is reset to the whole frame, for example 640 by 480 gives
        // (0,0,640,480). The destination is kept.
        m_source = Rect{0, 0, width, height};
    }

    // Streaming thread: shows the frame in the clipping window, when there is one.
    void Present(const Frame& frame)
    {
        IPreviewTarget* target = nullptr;
        Rect source;
        Rect destination;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The target and rectangles are copied under the lock so the target's Present runs
            // unlocked.
            target = m_target;
            source = m_source;
            destination = m_destination;
        }
        if (target) target->Present(frame, source, destination);
    }

private:
    CLiveToken m_token;
    std::mutex m_lock;
    int m_mode = kRenderingModeWindowed;
    IPreviewTarget* m_target = nullptr;
    bool m_connected = false;
    long m_width = 0;
    long m_height = 0;
    Rect m_source;
    Rect m_destination;
};

// State shared by a filter graph, its media control and its media events.
struct GraphCore {
    explicit GraphCore(std::shared_ptr<CGraphHooks> h) : hooks(std::move(h)) {}
    ~GraphCore()
    {
        // The core lives until the last of its graph, media controls, media events or bound
        // builder releases it. The capture filter is stopped at that point.
        if (source) source->StopStreaming();
    }

    bool Contains(const std::shared_ptr<IFilter>& filter) const
    {
        // Filters are matched by object identity; their names play no part.
        return std::any_of(filters.begin(), filters.end(), [&](const auto& f) { return f.second == filter; });
    }

    std::shared_ptr<CGraphHooks> hooks;
    std::mutex lock;
    std::vector<std::pair<std::string, std::shared_ptr<IFilter>>> filters;
    std::shared_ptr<ICaptureFilter> source;
    std::shared_ptr<CSampleGrabber> grabber;
    std::shared_ptr<CVideoRenderer> renderer;
};

class CMediaControl final : public IMediaControl {
public:
    // m_core is declared before m_token, so it is already set when m_token reads m_core->hooks.
    explicit CMediaControl(std::shared_ptr<GraphCore> core) : m_core(std::move(core)), m_token(m_core->hooks) {}

    HResult Run() override
    {
        if (Fails(m_core->hooks, GraphStep::Run)) return kFail;
        std::shared_ptr<ICaptureFilter> source;
        std::function<void(Frame&)> deliver;
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            // Source and renderer are set only by RenderStream, so Run before RenderStream returns
            // kUnexpected.
            if (!m_core->source || !m_core->renderer) return kUnexpected;
            source = m_core->source;
            auto grabber = m_core->grabber;
            auto renderer = m_core->renderer;
            // The closure holds its own references to grabber and renderer, keeping them alive
            // while the source streams. For a direct route the grabber is null and frames go
            // straight to the renderer.
            deliver = [grabber, renderer](Frame& frame) {
                if (grabber) grabber->Deliver(frame);
                renderer->Present(frame);
            };
        }
        Note(m_core->hooks, "Run");
        // Streaming starts outside the core lock, and the source's result is returned as Run's
        // result.
        return source->StartStreaming(std::move(deliver));
    }

    HResult Stop() override
    {
        Note(m_core->hooks, "Stop");
        StopStreaming();
        return kOk;
    }

    HResult StopWhenReady() override
    {
        Note(m_core->hooks, "StopWhenReady");
        // StopWhenReady and Stop both stop streaming immediately; they differ only in their log
        // line.
        StopStreaming();
        return kOk;
    }

private:
    void StopStreaming()
    {
        std::shared_ptr<ICaptureFilter> source;
        {
            std::lock_guard<std::mutex> guard(m_core->lock);
            // The source is copied under the lock so StopStreaming runs unlocked.
            source = m_core->source;
        }
        if (source) source->StopStreaming();
    }

    std::shared_ptr<GraphCore> m_core;
    CLiveToken m_token;
};

class CMediaEvents final : public IMediaEvents {
public:
    explicit CMediaEvents(std::shared_ptr<GraphCore> core) : m_core(std::move(core)), m_token(m_core->hooks) {}

    HResult SetNotifyWindow(void* window, long message, long param) override
    {
        // The notification window is only logged; nothing here posts messages to it.
        Note(m_core->hooks, std::string("SetNotifyWindow ") + (window ? "set" : "null") + " " +
                                std::to_string(message) + " " + std::to_string(param));
        return kOk;
    }

private:
    std::shared_ptr<GraphCore> m_core;
    CLiveToken m_token;
};

class CFilterGraph final : public IFilterGraph {
public:
    explicit CFilterGraph(const std::shared_ptr<CGraphHooks>& hooks)
        : m_core(std::make_shared<GraphCore>(hooks)), m_token(hooks)
    {
    }

    HResult AddFilter(const std::shared_ptr<IFilter>& filter, const std::string& name) override
    {
        if (!filter) return kPointer;
        // Any filter that is neither a capture filter nor a sample grabber is checked against the
        // AddVideoRenderer step.
        GraphStep step = filter->Kind() == FilterKind::Capture         ? GraphStep::AddCaptureFilter
                         : filter->Kind() == FilterKind::SampleGrabber ? GraphStep::AddSampleGrabber
                                                                       : GraphStep::AddVideoRenderer;
        if (Fails(m_core->hooks, step)) return kFail;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // Adding the same filter object twice returns kUnexpected, while two different objects may
        // share a name.
        if (m_core->Contains(filter)) return kUnexpected;
        m_core->filters.emplace_back(name, filter);
        Note(m_core->hooks, "AddFilter " + name);
        return kOk;
    }

    std::shared_ptr<IMediaControl> QueryMediaControl() override
    {
        if (Fails(m_core->hooks, GraphStep::QueryMediaControl)) return nullptr;
        // Each call makes a new control that shares the same core.
        return std::make_shared<CMediaControl>(m_core);
    }

    std::shared_ptr<IMediaEvents> QueryMediaEvents() override
    {
        if (Fails(m_core->hooks, GraphStep::QueryMediaEvents)) return nullptr;
        return std::make_shared<CMediaEvents>(m_core);
    }

    const std::shared_ptr<GraphCore>& Core() const { return m_core; }

private:
    std::shared_ptr<GraphCore> m_core;
    CLiveToken m_token;
};

class CCaptureGraphBuilder final : public ICaptureGraphBuilder {
public:
    explicit CCaptureGraphBuilder(std::shared_ptr<CGraphHooks> hooks) : m_token(std::move(hooks)) {}

    HResult SetFiltergraph(const std::shared_ptr<IFilterGraph>& graph) override
    {
        if (Fails(m_token.Hooks(), GraphStep::SetFiltergraph)) return kFail;
        if (!graph) return kPointer;
        // Only graphs made by MakeFilterGraph can be bound; any other IFilterGraph returns
        // kInvalidArgument.
        auto ours = std::dynamic_pointer_cast<CFilterGraph>(graph);
        if (!ours) return kInvalidArgument;
        // A later call binds the builder to the new graph's core instead.
        m_core = ours->Core();
        Note(m_token.Hooks(), "SetFiltergraph");
        return kOk;
    }

    HResult RenderStream(PinCategory, MajorType, const std::shared_ptr<IFilter>& source,
                         const std::shared_ptr<IFilter>& intermediate, const std::shared_ptr<IFilter>& sink) override
    {
        if (Fails(m_token.Hooks(), GraphStep::RenderStream)) return kFail;
        // SetFiltergraph must succeed before RenderStream.
        if (!m_core) return kUnexpected;
        if (!source || !sink) return kPointer;
        auto capture = std::dynamic_pointer_cast<ICaptureFilter>(source);
        auto renderer = std::dynamic_pointer_cast<CVideoRenderer>(sink);
        auto grabber = std::dynamic_pointer_cast<CSampleGrabber>(intermediate);
        // The sink must be a renderer made here, and an intermediate filter, when given, must be a
        // sample grabber made here.
        if (!capture || !renderer || (intermediate && !grabber)) return kInvalidArgument;
        std::lock_guard<std::mutex> guard(m_core->lock);
        // Every filter on the route must already have been added to the bound graph.
        if (!m_core->Contains(source) || !m_core->Contains(sink) || (intermediate && !m_core->Contains(intermediate)))
            return kInvalidArgument;
        // A repeated RenderStream replaces the earlier route, including dropping a grabber when
        // none is given now.
        m_core->source = capture;
        m_core->grabber = grabber;
        m_core->renderer = renderer;
        int width = 0;
        int height = 0;
        // The width and height start at 0, so the renderer connects at 0 by 0 if the capture
        // filter writes neither.
        capture->NativeVideoSize(&width, &height);
        renderer->Connect(width, height);
        Note(m_token.Hooks(), std::string("RenderStream ") + (grabber ? "through grabber" : "direct"));
        return kOk;
    }

private:
    CLiveToken m_token;
    std::shared_ptr<GraphCore> m_core;
};

// The topology of a device whose nodes are known when it is bound.
class CNodeListTopology final : public ITopologyInfo {
public:
    CNodeListTopology(std::vector<Guid> nodeTypes, std::vector<std::uint32_t> unreadableNodes,
                      std::shared_ptr<CGraphHooks> hooks)
        : m_nodeTypes(std::move(nodeTypes)), m_unreadable(std::move(unreadableNodes)), m_token(std::move(hooks))
    {
    }

    HResult NumberOfNodes(std::uint32_t* count) override
    {
        // The count includes unreadable nodes, so callers see every index from 0 to count minus 1.
        if (!count) return kPointer;
        *count = static_cast<std::uint32_t>(m_nodeTypes.size());
        return kOk;
    }

    HResult NodeType(std::uint32_t index, Guid* type) override
    {
        if (!type) return kPointer;
        if (index >= m_nodeTypes.size()) return kInvalidArgument;
        // The range check comes first, so an index past the list returns kInvalidArgument even if
        // it is also listed as unreadable.
        if (std::find(m_unreadable.begin(), m_unreadable.end(), index) != m_unreadable.end()) return kFail;
        *type = m_nodeTypes[index];
        return kOk;
    }

private:
    std::vector<Guid> m_nodeTypes;
    std::vector<std::uint32_t> m_unreadable;
    CLiveToken m_token;
};

}  // namespace

// Each factory result counts itself in the hooks' live objects until it is destroyed. Null hooks
// give objects that log nothing and never fail.
std::shared_ptr<IFilterGraph> MakeFilterGraph(const std::shared_ptr<CGraphHooks>& hooks)
{
    return std::make_shared<CFilterGraph>(hooks);
}

std::shared_ptr<ICaptureGraphBuilder> MakeCaptureGraphBuilder(const std::shared_ptr<CGraphHooks>& hooks)
{
    return std::make_shared<CCaptureGraphBuilder>(hooks);
}

std::shared_ptr<ISampleGrabberFilter> MakeSampleGrabber(const std::shared_ptr<CGraphHooks>& hooks)
{
    return std::make_shared<CSampleGrabber>(hooks);
}

std::shared_ptr<IVideoRendererFilter> MakeVideoRenderer(const std::shared_ptr<CGraphHooks>& hooks)
{
    return std::make_shared<CVideoRenderer>(hooks);
}

std::shared_ptr<ITopologyInfo> MakeNodeListTopology(std::vector<Guid> nodeTypes, std::vector<std::uint32_t> unreadableNodes,
                                                    const std::shared_ptr<CGraphHooks>& hooks)
{
    return std::make_shared<CNodeListTopology>(std::move(nodeTypes), std::move(unreadableNodes), hooks);
}

}  // namespace Capture
}  // namespace Platform
