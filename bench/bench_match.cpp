// Template comparison speed: the matcher alone, and a stored Ticket and Receipt against a match template
// (decipher, merge, unpack, match).
#include <benchmark/benchmark.h>

#include <vector>

#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "tests/template/template_test_support.h"

namespace {

using namespace Corvane;
using namespace TemplateTest;

// The enrolment payload comes from the strip itself and the probe from a capture made of the same
// strip, both built once before the loop, so only MatchTemplates is timed.
void BM_MatchTemplates(benchmark::State& state)
{
    const Strip eye = MakeTexturedStrip(5);
    const std::vector<std::uint8_t> enrol = EnrolPayload(MatchPayload(eye));
    const std::vector<std::uint8_t> probe = MatchPayload(MakeCapture(eye, 3.0, 10.0, 6));
    MatchScores scores;
    for (auto _ : state) {
        // rc and scores go to DoNotOptimize so the call cannot be dropped; scores is reused by
        // every iteration.
        const int rc = MatchTemplates(&scores, enrol.data(), enrol.size(), probe.data(), probe.size());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(scores);
    }
}
BENCHMARK(BM_MatchTemplates);

void BM_CompareSplitTemplates(benchmark::State& state)
{
    GenuinePair pair;
    if (!pair.made) {
        state.SkipWithError("split failed");
        return;
    }
    TemplateBuffer match{pair.probe.data(), static_cast<std::int32_t>(pair.probe.size())};
    CompareResult result;
    for (auto _ : state) {
        const int rc = CompareSplitTemplates(pair.enrolment.split, &match, &result);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(result);
    }
    // Only the last iteration's result is checked, after timing: a pair that did not match marks
    // the run as an error instead of reporting its time.
    if (result.matched != 1) state.SkipWithError("the genuine probe did not match");
}
BENCHMARK(BM_CompareSplitTemplates);

}  // namespace
