// Selection speed. OnFrame per frame on the streaming thread (target: median under 3 ms on one core, so a
// 30 frames-per-second camera keeps a tenfold headroom), portable and vectorised; and the good-image
// thread's work per value (eye location, extraction and checks) with the real algorithm table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/selection/image_filters.h"
#include "engine/selection/image_pipeline.h"
#include "engine/selection/image_reductions.h"
#include "engine/selection/selection_table.h"
#include "testsupport/frame_sequence.h"
#include "tests/template/template_test_support.h"

namespace {

using namespace Corvane;
using Corvane::testsupport::CameraFrame;

enum FrameKind { kSharpEye, kBlurredEye, kBlack };

const CameraFrame& FrameOf(int kind)
{
    static const CameraFrame sharp = testsupport::MakeEyeFrame({testsupport::EyeOf(1), 0.0});
    static const CameraFrame blurred = testsupport::MakeEyeFrame({testsupport::EyeOf(1), 1.5});
    static const CameraFrame black(testsupport::kCameraFrameBytes, 0);
    return kind == kSharpEye ? sharp : kind == kBlurredEye ? blurred : black;
}

// Template sizes only: the workers drop every value at once, so they take no time from the frames.
AlgorithmTable SizesOnly()
{
    AlgorithmTable t{};
    t.getEnrolTemplateSize = &GetEnrolTemplateSize;
    t.getProbeTemplateSize = &GetProbeTemplateSize;
    return t;
}

// args: frame kind, vectorised (1) or portable (0).
void BM_OnFrame(benchmark::State& state)
{
    static const AlgorithmTable table = SizesOnly();
    SetImagePipelineAlgorithmTable(&table);
    if (!SetupImagePipeline(nullptr, 6)) {
        state.SkipWithError("set-up failed");
        return;
    }
    ResetImagePipeline();
    SetQualityThreshold({1, 0.0});
    CEyeContext* context = ImagePipelineContext();
    context->ssse3 = state.range(1) != 0 && CpuHasSsse3();
    CameraFrame frame = FrameOf(static_cast<int>(state.range(0)));
    FrameDescriptor d;
    d.frame = frame.data();
    d.length = frame.size();
    for (auto _ : state) {
        CImageValuePair* pair = OnFrame(&d, 1, nullptr);
        benchmark::DoNotOptimize(pair->best->focusScore);
    }
    static const char* kinds[] = {"sharp eye", "blurred eye", "black"};
    state.SetLabel(std::string(kinds[state.range(0)]) + (context->ssse3 ? ", vectorised" : ", portable"));
    ReleaseImagePipeline();
    SetImagePipelineAlgorithmTable(nullptr);
}
BENCHMARK(BM_OnFrame)
    ->ArgsProduct({{kSharpEye, kBlurredEye, kBlack}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The good-image thread's work on one value: eye location (CIF_FindIris with slot 12), then FullFind
// (slot 10 in enrolment, slot 9 in match capture) and the geometry checks. Each iteration also reloads
// the value's images (about 0.3 ms), since eye location smooths them in place. arg: enrolment (1) or match (0).
void BM_GoodImageWork(benchmark::State& state)
{
    TemplateTest::PinnedEnvironment env;
    SelectParameterTable(6);
    const testsupport::GreyImage eye = testsupport::MakeSyntheticEye(testsupport::EyeOf(1));
    CIF_FindIris locate(GetAlgorithmTable(), nullptr);
    CImageValue value(GetEnrolTemplateSize(), GetProbeTemplateSize());
    std::vector<std::uint16_t> averages(kHalfPixels);
    int found = 0;
    for (auto _ : state) {
        std::memcpy(value.grey.data, eye.pixels.data(), kFramePixels);
        Downsample2x2(value.grey.data, averages.data(), value.pairSums.data, value.half.data, true);
        value.Reset();
        value.enrolment = state.range(0) != 0 ? 1 : 0;
        found = locate.Filter(value) ? FullFind(GetAlgorithmTable(), 70.0, value) : -9;
        benchmark::DoNotOptimize(found);
    }
    if (found != kFullFindOk) state.SkipWithError("the eye was not found or extracted");
    state.SetLabel(state.range(0) != 0 ? "enrolment" : "match");
}
BENCHMARK(BM_GoodImageWork)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
