// The selection pipeline of engine/selection behind the engine's view of it.
#include "engine/api/image_pipeline.h"
#include "engine/selection/image_pipeline.h"
#include "platform/capture/capture_port.h"
#include "platform/os/never_destroyed.h"

namespace Corvane {

namespace {

// Null gives a default-constructed view; otherwise the int flags become bools and the template and
// grey members point into `value` itself, so the view is only usable while that CImageValue lives.
SelectionValue ViewOf(const CImageValue* value)
{
    SelectionValue view;
    if (value == nullptr) return view;
    view.valid = value->valid != 0;
    view.candidateFound = value->candidateFound != 0;
    view.pairCount = value->pairCount;
    view.enrolTemplate = &value->enrolTemplate;
    view.matchTemplate = &value->matchTemplate;
    view.grey = &value->grey;
    view.irisX = value->irisX;
    view.irisY = value->irisY;
    view.irisRadius = value->irisRadius;
    return view;
}

// Forwards each IImagePipeline call to the matching Corvane free function; its only state is the
// pair of the last frame.
class CSelectionLink : public IImagePipeline {
public:
    bool SetupImagePipeline(const char* folder, int modeCode) override
    {
        return Corvane::SetupImagePipeline(folder, modeCode);
    }
    void ResetImagePipeline() override { Corvane::ResetImagePipeline(); }
    void SetQualityThreshold(bool matchCapture, double threshold) override
    {
        QualitySettings settings;
        // The selection side takes the capture kind as an int flag: 1 for match, 0 for enrolment.
        settings.matchFlag = matchCapture ? 1 : 0;
        settings.threshold = threshold;
        Corvane::SetQualityThreshold(settings);
    }
    void ReleaseImagePipeline() override { Corvane::ReleaseImagePipeline(); }
    bool MatchFlag() override { return GetQualitySettings().matchFlag != 0; }
    // The length is always the full capture frame size, whatever the caller holds.
    FrameEvaluation OnFrame(const std::uint8_t* frame, bool matchFlag, void* engine) override
    {
        FrameDescriptor descriptor;
        descriptor.frame = frame;
        descriptor.length = static_cast<std::size_t>(Platform::Capture::kFrameBytes);
        // Kept so ResetCurrent and ResetBest act on the values this frame produced.
        m_pair = Corvane::OnFrame(&descriptor, matchFlag ? 1 : 0, engine);
        return FrameEvaluation{ViewOf(m_pair->current), ViewOf(m_pair->best)};
    }
    void ResetCurrent() override
    {
        // Does nothing before the first frame, while no pair is held.
        if (m_pair && m_pair->current) m_pair->current->Reset();
    }
    void ResetBest() override
    {
        if (m_pair && m_pair->best) m_pair->best->Reset();
    }

private:
    // The pair of the last frame (streaming thread only).
    CImageValuePair* m_pair = nullptr;
};

}  // namespace

// The function-local static is built on the first call and returned by every later one.
IImagePipeline& SelectionPipeline()
{
    // Kept for the whole process, as every object the engine's threads use.
    static Platform::NeverDestroyed<CSelectionLink> pipeline;
    return *pipeline;
}

}  // namespace Corvane
