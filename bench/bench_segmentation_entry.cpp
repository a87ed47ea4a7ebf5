// The full default segmentation path (SegmentAndNormalise: segmenter, boundary finders, eyelids,
// normaliser, usable-iris percentage) on a 640 x 480 eye, on the whole image and on the iris box widened
// by 30 px as template extraction runs it; the eye check (SegmentRoi, mode 12, on the packed buffer);
// and the three parts of the path on their own, to show what dominates. Synthetic eye and the real
// near-infrared fixture; each runs 5 repetitions and reports their median (and mean and spread).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "segmentation/eyelid_finder.h"
#include "segmentation/normaliser.h"
#include "segmentation/segmentation_entry.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

namespace {

using namespace Corvane;

struct Eye {
    testsupport::GreyImage image;
    int irisX, irisY, irisR;
    std::vector<unsigned char> packed;  // the frame, then its half- and quarter-size copies
};

std::vector<unsigned char> Packed(const testsupport::GreyImage& img)
{
    std::vector<unsigned char> buffer(img.pixels.begin(), img.pixels.end());
    for (int f : {2, 4})
        for (int y = 0; y < img.height / f; ++y)
            for (int x = 0; x < img.width / f; ++x) {
                int sum = 0;
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx) sum += img.at(x * f + dx, y * f + dy);
                buffer.push_back(static_cast<unsigned char>(sum / (f * f)));
            }
    return buffer;
}

Eye MakeEye(testsupport::GreyImage image, int x, int y, int r)
{
    Eye eye{std::move(image), x, y, r, {}};
    if (!eye.image.empty()) eye.packed = Packed(eye.image);
    return eye;
}

const Eye& SyntheticEye()
{
    static const Eye eye = MakeEye(testsupport::MakeSyntheticEye(testsupport::EyeOf(1)), 320, 240, 125);
    return eye;
}

const Eye& SyntheticEyeWithLids()
{
    static const Eye eye = [] {
        testsupport::SyntheticEyeParams p = testsupport::EyeOf(2);
        p.upperLid = testsupport::StandardUpperLid(p.irisRadius);
        p.lowerLid = testsupport::StandardLowerLid(p.irisRadius);
        return MakeEye(testsupport::MakeSyntheticEye(p), 320, 240, 125);
    }();
    return eye;
}

// Empty when the fixture folder is absent.
const Eye& FixtureEye()
{
    static const Eye eye = [] {
        try {
            return MakeEye(testsupport::LoadGreyImage(std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png"), 324, 233,
                           122);
        } catch (const testsupport::ImageFileError&) {
            return Eye{};
        }
    }();
    return eye;
}

CImageView ViewOf(const Eye& eye) { return CImageView(eye.image.pixels.data(), eye.image.width, eye.image.height); }

// Argument 0: the whole image; 1: the iris box widened by 30 px.
void FullPath(benchmark::State& state, const Eye& eye)
{
    if (eye.image.empty()) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    CSegmentationRegion region;
    if (state.range(0) == 1) {
        const int m = eye.irisR + 30;
        region = CSegmentationRegion{eye.irisX - m, eye.irisY - m, eye.irisX + m, eye.irisY + m};
    }
    double usable = -1.0;
    bool ok = false;
    for (auto _ : state) {
        vigra::BImage strip;
        CSegmentationResult result;
        ok = SegmentAndNormalise(strip, result, &usable, ViewOf(eye), kDeviceDefault, kCameraKindNone, region);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["ok"] = ok;
    state.counters["usable"] = usable;
}

void EyeCheck(benchmark::State& state, const Eye& eye)
{
    if (eye.image.empty()) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    bool found = false;
    const CImageView view(eye.packed.data(), eye.image.width, eye.image.height, eye.packed.size());
    for (auto _ : state) {
        CSegmentationResult result;
        result.mode = 12;
        found = SegmentRoi(result, nullptr, view, CSegmentationRegion{});
        benchmark::DoNotOptimize(result.irisCentreX);
    }
    state.counters["found"] = found;
}

// The parts: the boundary search alone, the eyelid search alone, the normaliser with the eyelids given.
void Parts(benchmark::State& state, const Eye& eye)
{
    if (eye.image.empty()) {
        state.SkipWithError("fixture folder absent");
        return;
    }
    CSegmentationResult found;
    const auto segmenter = CreateSegmenterForRoi(CSegmentationRegion{}, eye.image.width, eye.image.height);
    RunFinder(*segmenter, found, ViewOf(eye));
    if (!found.pupilFound || !found.irisFound) {
        state.SkipWithError("not segmented");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) {
            CSegmentationResult r;
            RunFinder(*segmenter, r, ViewOf(eye));
            benchmark::DoNotOptimize(r.irisCentreX);
        } else if (state.range(0) == 1) {
            CSegmentationResult r = found;
            DetectEyelidsOnImage(r, ViewOf(eye));
            benchmark::DoNotOptimize(r.upperEyelid.a);
        } else {
            CSegmentationResult r = found;
            r.upperEyelidFound = 1;  // no eyelid search
            vigra::BImage strip;
            NormaliseSegmentedIris(strip, r, ViewOf(eye));
            benchmark::DoNotOptimize(strip.data());
        }
    }
}

void BM_FullPathSynthetic(benchmark::State& state) { FullPath(state, SyntheticEye()); }
void BM_FullPathSyntheticWithLids(benchmark::State& state) { FullPath(state, SyntheticEyeWithLids()); }
void BM_FullPathFixture(benchmark::State& state) { FullPath(state, FixtureEye()); }
void BM_EyeCheckSynthetic(benchmark::State& state) { EyeCheck(state, SyntheticEye()); }
void BM_EyeCheckFixture(benchmark::State& state) { EyeCheck(state, FixtureEye()); }
void BM_PartsSynthetic(benchmark::State& state) { Parts(state, SyntheticEye()); }
void BM_PartsFixture(benchmark::State& state) { Parts(state, FixtureEye()); }

void Regions(benchmark::internal::Benchmark* b)
{
    b->ArgName("region")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
void Once(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
// Argument: 0 boundary search, 1 eyelid search, 2 normaliser.
void PartArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("part")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_FullPathSynthetic)->Apply(Regions);
BENCHMARK(BM_FullPathSyntheticWithLids)->Apply(Regions);
BENCHMARK(BM_FullPathFixture)->Apply(Regions);
BENCHMARK(BM_EyeCheckSynthetic)->Apply(Once);
BENCHMARK(BM_EyeCheckFixture)->Apply(Once);
BENCHMARK(BM_PartsSynthetic)->Apply(PartArgs);
BENCHMARK(BM_PartsFixture)->Apply(PartArgs);
