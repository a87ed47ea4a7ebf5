// Placeholder until the selection pipeline is linked in: evaluates nothing.
#include "engine/api/image_pipeline.h"

namespace Corvane {

namespace {

class CNoSelection : public IImagePipeline {
public:
    bool SetupImagePipeline(const char*, int) override { return true; }
    void ResetImagePipeline() override {}
    void SetQualityThreshold(bool match, double) override { m_match = match; }
    void ReleaseImagePipeline() override {}
    bool MatchFlag() override { return m_match; }
    FrameEvaluation OnFrame(const std::uint8_t*, bool, void*) override { return {}; }
    void ResetCurrent() override {}
    void ResetBest() override {}

private:
    bool m_match = true;
};

}  // namespace

IImagePipeline& SelectionPipeline()
{
    static CNoSelection pipeline;
    return pipeline;
}

}  // namespace Corvane
