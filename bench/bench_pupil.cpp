// Pupil localisation on a 640 x 480 eye: the whole-image search and the region search (iris box widened
// by 30 px, as template extraction runs it), per preset, on the standard synthetic eye and on the real
// near-infrared fixture. Each runs 5 repetitions and reports their median (and mean and spread).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "segmentation/pupil_search.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

namespace {

using namespace Corvane;

struct Eye {
    testsupport::GreyImage image;
    int irisX, irisY, irisR;
};

const Eye& SyntheticEye()
{
    static const Eye eye{testsupport::MakeSyntheticEye(testsupport::EyeOf(1)), 320, 240, 125};
    return eye;
}

// Empty when the fixture folder is absent.
const Eye& FixtureEye()
{
    static const Eye eye = [] {
        try {
            return Eye{testsupport::LoadGreyImage(std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png"), 324, 233, 122};
        } catch (const testsupport::ImageFileError&) {
            return Eye{};
        }
    }();
    return eye;
}

// The segmenters' pupil ratios of the four presets (the largest pupil is 170 x ratio at full size).
double PupilRatio(int slot) { return slot == 0 ? 0.4918 : slot == 1 ? 0.5 : 0.6; }

void WholeImage(benchmark::State& state, const Eye& eye)
{
    if (eye.image.empty()) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    const auto slot = static_cast<EPresetSlot>(state.range(0));
    CPupilSearchSettings settings;
    settings.preset = SegmentationPreset(slot);
    settings.useEdgeMapA = settings.preset.scale != 4;
    settings.preset.maxPupilRadius = 170 * PupilRatio(static_cast<int>(slot)) / settings.preset.scale;
    const CImageView view(eye.image.pixels.data(), eye.image.width, eye.image.height);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<CPointArray> candidates;
        SearchPupilScaledB(settings, candidates, view);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["candidates"] = static_cast<double>(found);
}

void Region(benchmark::State& state, const Eye& eye)
{
    if (eye.image.empty()) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    const auto slot = static_cast<EPresetSlot>(state.range(0));
    const int m = eye.irisR + 30;
    CRoiDescriptor region(eye.irisX - m, eye.irisY - m, eye.irisX + m, eye.irisY + m);
    region.preset = SegmentationPreset(slot);
    region.maxPupilRadiusFull = 170 * PupilRatio(static_cast<int>(slot));
    const CImageView view(eye.image.pixels.data(), eye.image.width, eye.image.height);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<CPointArray> candidates;
        SearchPupilInRoi(region, candidates, view);
        found = candidates.size();
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["candidates"] = static_cast<double>(found);
}

void BM_WholeImageSynthetic(benchmark::State& state) { WholeImage(state, SyntheticEye()); }
void BM_WholeImageFixture(benchmark::State& state) { WholeImage(state, FixtureEye()); }
void BM_RegionSynthetic(benchmark::State& state) { Region(state, SyntheticEye()); }
void BM_RegionFixture(benchmark::State& state) { Region(state, FixtureEye()); }

// Argument: preset slot 0..3 (A to D).
void Presets(benchmark::internal::Benchmark* b)
{
    b->ArgName("preset")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_WholeImageSynthetic)->Apply(Presets);
BENCHMARK(BM_WholeImageFixture)->Apply(Presets);
BENCHMARK(BM_RegionSynthetic)->Apply(Presets);
BENCHMARK(BM_RegionFixture)->Apply(Presets);
