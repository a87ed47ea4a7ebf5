// Template extraction speed: slots 9 and 10 on the real eye image (when the fixture folder is present) and
// on a synthetic eye. Target: under 50 ms per extraction on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "template/algorithm_table.h"
#include "template/template_record.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"
#include "tests/template/template_test_support.h"

namespace {

using namespace Corvane;
using Corvane::testsupport::GreyImage;

// The image is loaded once per process. A load that throws leaves an empty image, which is
// returned as nullptr so the benchmarks skip instead of aborting.
const GreyImage* FixtureEye()
{
    static const GreyImage eye = [] {
        try {
            return testsupport::LoadGreyImage(std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png");
        } catch (const std::exception&) {
            return GreyImage();
        }
    }();
    return eye.empty() ? nullptr : &eye;
}

const GreyImage* SyntheticEye()
{
    // Built once from EyeOf(3). This image is always available, unlike the fixture.
    static const GreyImage eye = testsupport::MakeSyntheticEye(testsupport::EyeOf(3));
    return &eye;
}

// Argument 0 selects the fixture and any other value the synthetic eye. Label splits on the same
// test, so each label names the image actually used.
const GreyImage* EyeFor(const benchmark::State& state) { return state.range(0) == 0 ? FixtureEye() : SyntheticEye(); }

void Label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "fixture" : "synthetic"); }

void BM_GenerateProbeTemplate(benchmark::State& state)
{
    // The environment object lives for the whole function, including the timed loop.
    TemplateTest::PinnedEnvironment env;
    const GreyImage* image = EyeFor(state);
    if (!image) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    Label(state);
    const EyeImageInput input{image->pixels.data(), image->width, image->height, nullptr, 0};
    // The probe buffer is sized kMatchRecordBytes and made before the loop, so allocation is not
    // timed.
    std::vector<std::uint8_t> probe(kMatchRecordBytes);
    TemplateBuffer output{probe.data(), static_cast<std::int32_t>(probe.size())};
    EyeInfo eye;
    int rc = 0;
    for (auto _ : state) {
        // Every iteration overwrites the same buffer and eye info. Only the last return code
        // survives to be checked.
        rc = GenerateProbeTemplate(&input, &output, &eye);
        benchmark::DoNotOptimize(rc);
        // ClobberMemory makes the writes into the output buffer count as observed, so they cannot
        // be optimised away.
        benchmark::ClobberMemory();
    }
    // The check runs after timing, so a failing extraction still completes the full loop before
    // being marked as skipped.
    if (rc != 0) state.SkipWithError("extraction failed");
}
BENCHMARK(BM_GenerateProbeTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GenerateTemplates(benchmark::State& state)
{
    TemplateTest::PinnedEnvironment env;
    const GreyImage* image = EyeFor(state);
    if (!image) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    Label(state);
    const EyeImageInput input{image->pixels.data(), image->width, image->height, nullptr, 0};
    // Each buffer is sized by its own record constant, and both are allocated outside the timed
    // loop.
    std::vector<std::uint8_t> enrolBytes(kEnrolRecordBytes), matchBytes(kMatchRecordBytes);
    TemplateBuffer enrol{enrolBytes.data(), static_cast<std::int32_t>(enrolBytes.size())};
    TemplateBuffer match{matchBytes.data(), static_cast<std::int32_t>(matchBytes.size())};
    EyeInfo eye;
    int rc = 0;
    for (auto _ : state) {
        // A single call fills both the enrolment and the match buffers, so its time can be
        // compared with the probe-only benchmark above.
        rc = GenerateTemplates(&input, &enrol, &match, &eye);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    if (rc != 0) state.SkipWithError("extraction failed");
}
BENCHMARK(BM_GenerateTemplates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
