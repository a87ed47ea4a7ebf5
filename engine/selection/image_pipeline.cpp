/*
 * Keeps one process-wide selection state behind a mutex and drives the single-eye pipeline through
 * it. SetupImagePipeline builds a CEyeContext for a one-eye mode and starts its selector's
 * workers. ResetImagePipeline clears the pipeline's values, and ReleaseImagePipeline stops and
 * frees it. OnFrame evaluates each frame under the same lock and returns the current and best
 * values. Every entry point takes the lock, so frame evaluation never overlaps set-up, reset or
 * release.
 */
#include "engine/selection/image_pipeline.h"

#include <memory>
#include <mutex>
#include <new>

#include "engine/selection/selection_table.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

// The engine folder is cut to this many characters.
constexpr std::size_t kFolderChars = 1023;
constexpr double kMatchQualityDefault = 100.0;
constexpr double kEnrolQualityDefault = 70.0;
// Thresholds at or below this never reach the selector.
constexpr double kLowestSelectorQuality = 40.0;

// The single-eye pipeline: the context of its one eye.
struct CSingleEyePipeline {
    explicit CSingleEyePipeline(const AlgorithmTable* table) : context(table) {}
    CEyeContext context;
};

struct SelectionState {
    std::mutex lock;
    std::int32_t cameraMode = kNoModeCode;
    QualitySettings quality;
    std::string folder;
    const AlgorithmTable* table = nullptr;  // null: the real table
    std::unique_ptr<CSingleEyePipeline> pipeline;
};

// Kept for the whole process: its destruction would stop the worker threads at some point of the exit
// while the streaming thread still hands them frames (the engine closes the pipeline at exit instead).
SelectionState& State()
{
    static Platform::NeverDestroyed<SelectionState> state;
    return *state;
}

// Stops the pipeline's workers and frees it. A worker that did not end may still use the pipeline, so
// then the pipeline is left allocated.
void Dispose(std::unique_ptr<CSingleEyePipeline>& pipeline)
{
    if (!pipeline) return;
    CEyeImageSelector& selector = pipeline->context.selector;
    selector.FreeAll();
    if (selector.HasAbandonedThreads()) {
        Platform::Trace("selection: a worker thread did not end; its pipeline is left allocated\n");
        pipeline.release();  // deliberately kept for the thread that still runs
        return;
    }
    pipeline.reset();
}

// The pair OnFrame gives without a pipeline: two values that are never valid.
CImageValuePair* IdlePair()
{
    static Platform::NeverDestroyed<CImageValue> current(0, 0);
    static Platform::NeverDestroyed<CImageValue> best(0, 0);
    static CImageValuePair pair{&*current, &*best};
    return &pair;
}

}  // namespace

bool SetupImagePipeline(const char* engineFolder, std::int32_t modeCode)
{
    // Every two-eye mode is refused before the lock is taken, without changing the state.
    if (modeCode & kTwoEyeModeBit) {
        Platform::Trace("selection: mode 0x%x would need the two-eye pipeline, which is not offered\n",
                        static_cast<unsigned>(modeCode));
        return false;
    }
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Once a mode is set, only that same mode can be set up again until ReleaseImagePipeline
    // clears it; setting it up again rebuilds the pipeline.
    if (s.cameraMode != kNoModeCode && s.cameraMode != modeCode) return false;
    if (!SelectParameterTable(modeCode)) return false;
    // A null folder becomes empty, and a longer one keeps its first 1023 characters.
    s.folder = std::string(engineFolder ? engineFolder : "").substr(0, kFolderChars);
    s.cameraMode = modeCode;

    // The old pipeline's workers are stopped before the new pipeline is built.
    Dispose(s.pipeline);
    const AlgorithmTable* table = s.table ? s.table : GetAlgorithmTable();
    std::unique_ptr<CSingleEyePipeline> built(new (std::nothrow) CSingleEyePipeline(table));
    // Allocation failures show up here, because the context's buffers are checked before any
    // worker starts.
    if (!built || !built->context.HasAllBuffers()) {
        Platform::Trace("selection: set-up for mode %d failed: out of memory\n", modeCode);
        Dispose(built);
        // Clearing the mode lets a later set-up choose any mode after a failure.
        s.cameraMode = kNoModeCode;
        return false;
    }
    if (!built->context.selector.Init()) {
        Platform::Trace("selection: set-up for mode %d failed: a worker thread could not start\n", modeCode);
        Dispose(built);
        s.cameraMode = kNoModeCode;
        return false;
    }
    s.pipeline = std::move(built);
    return true;
}

void ResetImagePipeline()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.pipeline) return;
    CEyeContext& context = s.pipeline->context;
    // The pipeline and its workers stay; only the selector's state, the distance status and the
    // three values are cleared.
    context.selector.Clear();
    context.distanceStatus = 0;
    context.current->Reset();
    context.best->Reset();
    context.next->Reset();
}

void SetQualityThreshold(const QualitySettings& settings)
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.quality = settings;
    double threshold = settings.threshold;
    // A zero or negative threshold takes the default for its kind: 100 in match capture and 70 in
    // enrolment.
    if (threshold <= 0.0) threshold = settings.matchFlag != 0 ? kMatchQualityDefault : kEnrolQualityDefault;
    // A threshold of 40 or less, or having no pipeline, leaves the selector's threshold unchanged;
    // the settings are still stored for GetQualitySettings.
    if (threshold > kLowestSelectorQuality && s.pipeline) s.pipeline->context.selector.qualityThreshold = threshold;
}

void ReleaseImagePipeline()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Dispose(s.pipeline);
    s.cameraMode = kNoModeCode;
}

CImageValuePair* OnFrame(const FrameDescriptor* frame, std::int32_t matchFlag, void* /*engine*/)
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.pipeline) return IdlePair();
    CEyeContext& context = s.pipeline->context;
    const char* refusal = frame ? FrameRefusal(*frame) : "no frame descriptor";
    if (refusal) {
        Platform::Trace("selection: frame not evaluated: %s\n", refusal);
        // A refused frame is not counted and returns the pair as it stood after the last evaluated
        // frame.
        return &context.pair;
    }

    if (EvaluateFrame(context, *frame, matchFlag, s.cameraMode)) {
        PickBetterValue(context);
        context.distanceStatus = DistanceStatus(*context.current);
        // The distance status is computed for every collected result but is written into the
        // value's status only when that status asks for it.
        if (context.current->status == kDistanceToCompute) {
            context.current->statusSet = 1;
            context.current->status = context.distanceStatus;
        }
    } else {
        CImageValue& current = *context.current;
        // Widened to 64 bits before the hold is added, so frame number plus hold does not wrap:
        // frame 100 with a hold of 30 expires once the counter exceeds 130, that is, at frame 131.
        const std::uint64_t expiry = static_cast<std::uint64_t>(current.frameNumber) +
                                     static_cast<std::uint64_t>(HoldFor(CurrentSelectionParams(), current.enrolment != 0));
        if (current.valid && expiry < context.selector.frameCounter.load(std::memory_order_relaxed)) current.valid = 0;
    }
    // Refreshed from the pointers, since PickBetterValue may have swapped current and next.
    context.pair = CImageValuePair{context.current, context.best};
    return &context.pair;
}

std::int32_t ImagePipelineMode()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.cameraMode;
}

QualitySettings GetQualitySettings()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.quality;
}

std::string ImagePipelineFolder()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.folder;
}

CEyeContext* ImagePipelineContext()
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.pipeline ? &s.pipeline->context : nullptr;
}

// Takes effect at the next SetupImagePipeline; a running pipeline keeps the table it was built
// with.
void SetImagePipelineAlgorithmTable(const AlgorithmTable* table)
{
    SelectionState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.table = table;
}

}  // namespace Corvane
