// Median filter on a 640 x 480 frame with the window sizes the segmentation uses.
#include <benchmark/benchmark.h>

#include <random>

#include <vigra/stdimage.hxx>

#include "imaging/median_filter.h"

namespace {

vigra::BImage NoiseFrame()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grey(0, 255);
    vigra::BImage frame(640, 480);
    for (auto& p : frame) p = static_cast<vigra::UInt8>(grey(random));
    return frame;
}

void BM_MedianFilter640x480(benchmark::State& state)
{
    const vigra::BImage source = NoiseFrame();
    vigra::BImage destination(640, 480);  // reused: Apply resizes only on a size change
    const Corvane::CMedianFilter filter(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        filter.Apply(destination, source);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

}  // namespace

BENCHMARK(BM_MedianFilter640x480)->Args({3, 3})->Args({3, 9})->Args({7, 7})->Args({13, 13})->Args({17, 17})
    ->Unit(benchmark::kMillisecond);
