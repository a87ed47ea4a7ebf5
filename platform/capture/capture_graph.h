// The graph objects both backends share: filter graph with its media control and media events,
// capture graph builder, sample grabber and video renderer. A backend supplies only the capture
// filter. Every object reports to a CGraphHooks: a call log, injected failures and a count of live
// objects, which the simulated port exposes to tests.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/capture_port.h"

namespace Platform {
namespace Capture {

// Steps that can be made to fail once (simulated port) and that the graph objects check.
enum class GraphStep {
    EnumerateVideoInputs,
    BindCaptureFilter,
    QueryTopologyInfo,
    QueryExtensionControl,
    CreateFilterGraph,
    CreateCaptureGraphBuilder,
    QueryMediaControl,
    QueryMediaEvents,
    CreateSampleGrabber,
    CreateVideoRenderer,
    SetFiltergraph,
    AddCaptureFilter,
    AddSampleGrabber,
    AddVideoRenderer,
    SetRenderingMode,
    SetVideoClippingWindow,
    RenderStream,
    GetNativeVideoSize,
    SetVideoPosition,
    Run,
};

// Readable name of a step ("CreateFilterGraph", ...).
const char* GraphStepName(GraphStep step);

class CGraphHooks {
public:
    // The next check of `step` fails (once per call of this function).
    void FailOnce(GraphStep step);
    // True (and the pending failure used up) when `step` is to fail now.
    bool ShouldFail(GraphStep step);

    // Appends a line to the call log, which keeps the latest kCallLimit lines: a simulated camera that runs
    // for days (a demo, a development session) must not grow with every engine life.
    static constexpr std::size_t kCallLimit = 10000;
    void Note(const std::string& call);
    // The call log, oldest first; ClearCalls empties it.
    std::vector<std::string> Calls() const;
    void ClearCalls();

    // Number of port objects (graphs, filters, controls, ...) alive now.
    int LiveObjects() const { return m_live.load(); }
    void ObjectMade() { ++m_live; }
    void ObjectGone() { --m_live; }

private:
    mutable std::mutex m_lock;
    std::multiset<GraphStep> m_failures;
    std::deque<std::string> m_calls;
    std::atomic<int> m_live{0};
};

// Counts its owner among the hooks' live objects for as long as it exists.
class CLiveToken {
public:
    explicit CLiveToken(std::shared_ptr<CGraphHooks> hooks) : m_hooks(std::move(hooks))
    {
        if (m_hooks) m_hooks->ObjectMade();
    }
    ~CLiveToken()
    {
        if (m_hooks) m_hooks->ObjectGone();
    }
    CLiveToken(const CLiveToken&) = delete;
    CLiveToken& operator=(const CLiveToken&) = delete;
    const std::shared_ptr<CGraphHooks>& Hooks() const { return m_hooks; }

private:
    std::shared_ptr<CGraphHooks> m_hooks;
};

// Factories of the shared graph objects (never null; failures are injected by the caller).
std::shared_ptr<IFilterGraph> MakeFilterGraph(const std::shared_ptr<CGraphHooks>& hooks);
std::shared_ptr<ICaptureGraphBuilder> MakeCaptureGraphBuilder(const std::shared_ptr<CGraphHooks>& hooks);
std::shared_ptr<ISampleGrabberFilter> MakeSampleGrabber(const std::shared_ptr<CGraphHooks>& hooks);
std::shared_ptr<IVideoRendererFilter> MakeVideoRenderer(const std::shared_ptr<CGraphHooks>& hooks);
// A topology of the node types in order; reading the type of a node listed in `unreadableNodes` fails
// (kFail), an index past the list is kInvalidArgument.
std::shared_ptr<ITopologyInfo> MakeNodeListTopology(std::vector<Guid> nodeTypes, std::vector<std::uint32_t> unreadableNodes,
                                                    const std::shared_ptr<CGraphHooks>& hooks);

}  // namespace Capture
}  // namespace Platform
