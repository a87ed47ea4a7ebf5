// Strip enhancement of a 512 x 72 normalised strip: wrap-around widening, CLAHE (6 x 8 tiles, clip 16),
// copy back, tent smoothing down the columns. Buffers are made once outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "imaging/border_extension.h"
#include "imaging/clahe.h"
#include "imaging/tent_smoothing.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 72;

// The fixed seed gives the same strip on every run. Each value is 40 plus a number taken mod 180,
// so pixels lie in 40..219 before the cut is added.
vigra::BImage MakeStrip()
{
    std::mt19937 rng(2105);
    vigra::BImage strip(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            strip(x, y) = static_cast<vigra::UInt8>(40 + (x * 7 + y * 13 + static_cast<int>(rng() % 40)) % 180);
    // The zero block covers columns 200..299 of rows 44..71, the bottom 28 rows.
    for (int y = 44; y < kHeight; ++y)  // an eyelid cut
        for (int x = 200; x < 300; ++x) strip(x, y) = 0;
    return strip;
}

void BM_ClaheOnWidenedStrip(benchmark::State& state)
{
    const vigra::BImage strip = MakeStrip();
    vigra::BImage widened;
    const Corvane::CBorderExtension wrap(Corvane::CBorderExtension::kWrap);
    for (auto _ : state) {
        // The pad is 128 columns. Reusing `widened` keeps buffer allocation out of the timed loop.
        wrap.Extend(widened, strip, kWidth / 4);  // same size each time: no reallocation
        // The CClahe object is built inside the loop, so its construction is timed along with
        // Apply.
        Corvane::CClahe(6, 8, 16.0).Apply(widened);
        // Marking the data as used keeps the compiler from dropping the enhancement as dead work.
        benchmark::DoNotOptimize(widened.data());
    }
}
BENCHMARK(BM_ClaheOnWidenedStrip);

void BM_TentSmoothStrip(benchmark::State& state)
{
    const vigra::BImage strip = MakeStrip();
    vigra::BImage work(kWidth, kHeight);
    for (auto _ : state) {
        // The unsmoothed strip is restored each pass, so every iteration smooths the same input. A
        // single memcpy treats the strip's rows as one contiguous block.
        std::memcpy(work[0], strip.data(), kWidth * kHeight);
        Corvane::TentSmoothImage(kHeight, work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_TentSmoothStrip);

void BM_EnhanceStrip(benchmark::State& state)
{
    const vigra::BImage strip = MakeStrip();
    vigra::BImage work(kWidth, kHeight);
    vigra::BImage widened;
    const int pad = kWidth / 4;
    const Corvane::CBorderExtension wrap(Corvane::CBorderExtension::kWrap);
    for (auto _ : state) {
        wrap.Extend(widened, strip, pad);
        Corvane::CClahe(6, 8, 16.0).Apply(widened);
        // Rows are copied one at a time because `widened` is wider than `work`. The offset `pad`
        // skips the wrapped columns on the left.
        for (int y = 0; y < kHeight; ++y) std::memcpy(work[y], widened[y] + pad, kWidth);
        Corvane::TentSmoothImage(kHeight, work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_EnhanceStrip);

}  // namespace
