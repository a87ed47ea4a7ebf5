// Polar strips from a 640 x 480 image: 512 x 72 from the stored directions, and a ray count that takes
// the rotation recurrence.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/ray_sampler.h"

namespace {

std::vector<unsigned char> NoiseImage()
{
    // Seed 5 makes the same 640 x 480 row-major noise on every run; each pixel is the low byte of
    // one draw.
    std::mt19937 rng(5);
    std::vector<unsigned char> image(640 * 480);
    for (unsigned char& p : image) p = static_cast<unsigned char>(rng() & 0xff);
    return image;
}

void BM_RaySampler(benchmark::State& state)
{
    const int rays = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const std::vector<unsigned char> image = NoiseImage();
    // One byte per sample, rays times rows, reused by every iteration.
    std::vector<unsigned char> strip(static_cast<std::size_t>(rays) * rows);
    const Corvane::CRaySampler sampler(Corvane::Point2d{321.4, 238.7});
    for (auto _ : state) {
        sampler.Sample(strip.data(), rays, rows, image.data(), 640, 480);
        benchmark::DoNotOptimize(strip.data());
        // ClobberMemory makes the strip's writes count as observed, so Sample is not elided.
        benchmark::ClobberMemory();
    }
    // One item per sample per call: the 512 x 72 case counts 36864 items per iteration.
    state.SetItemsProcessed(state.iterations() * rays * rows);
}

}  // namespace

BENCHMARK(BM_RaySampler)->Args({512, 72})->Args({256, 72})->Args({500, 72})->Args({512, 256});
