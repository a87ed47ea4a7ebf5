// The synthetic eyes as the template road sees them: captures of one eye must match at the distances that
// separate captures of a real eye give, and eyes of different seeds must stay far from the match limit, or
// tests that expect an impostor to be rejected pass or fail by the luck of the seeds. (A texture of a few
// dozen waves let eyes of different seeds come within reach of the limit and gave captures of one eye
// that were nearly identical.) The eye-survey tool runs the same comparison over hundreds of seeds.
//
// A run of the simulated camera shows only the captures 0 .. kSyntheticCaptures - 1 of its eye, from a
// random one on, with noise of its own: every pair of those captures is compared here for every eye the
// tests and the demo show, so that no test enrols and matches a pair nobody has compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/synthetic_frame_source.h"
#include "template/algorithm_table.h"
#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/template_record.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;
using Platform::Capture::kSyntheticCaptures;
using Platform::Capture::SyntheticFrameParams;
using Platform::Capture::SyntheticRun;

namespace {

// Every eye the tests and the demo show on the simulated camera has a seed in 1 .. kEyes.
constexpr std::uint32_t kEyes = 32;

// The plain enrolment and match records of one capture, as slot 10 makes them.
struct Records {
    std::vector<std::uint8_t> enrolment = std::vector<std::uint8_t>(kEnrolRecordBytes);
    std::vector<std::uint8_t> match = std::vector<std::uint8_t>(kMatchRecordBytes);
    int rc = kTemplateFailed;
};

Records Extract(const GreyImage& image)
{
    Records records;
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    TemplateBuffer enrolment{records.enrolment.data(), static_cast<std::int32_t>(records.enrolment.size())};
    TemplateBuffer match{records.match.data(), static_cast<std::int32_t>(records.match.size())};
    records.rc = GenerateTemplates(&input, &enrolment, &match, nullptr);
    return records;
}

// The records of every image `params(i)` describes, i = 0 .. count - 1, made on a few threads.
std::vector<Records> ExtractAll(std::size_t count, const std::function<SyntheticEyeParams(std::size_t)>& params)
{
    std::vector<Records> records(count);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) records[i] = Extract(MakeSyntheticEye(params(i)));
        });
    for (std::thread& thread : pool) thread.join();
    return records;
}

CompareResult Compare(Records& enrolled, Records& probe, int& rc)
{
    TemplateBuffer enrolment{enrolled.enrolment.data(), static_cast<std::int32_t>(kEnrolRecordBytes)};
    TemplateBuffer match{probe.match.data(), static_cast<std::int32_t>(kMatchRecordBytes)};
    CompareResult r;
    rc = VerifyTemplatePair(&enrolment, &match, &r);
    return r;
}

}  // namespace

TEST(SyntheticEyePopulation, CapturesMatchLikeARealEyeAndOtherEyesStayFarFromTheLimit)
{
    // Eye by eye, every capture a run can show.
    std::vector<Records> records = ExtractAll(kEyes * kSyntheticCaptures, [](std::size_t i) {
        return CaptureOf(static_cast<std::uint32_t>(i / kSyntheticCaptures + 1),
                         static_cast<std::uint32_t>(i % kSyntheticCaptures));
    });
    auto name = [](std::size_t i) {
        return "eye " + std::to_string(i / kSyntheticCaptures + 1) + " capture " + std::to_string(i % kSyntheticCaptures);
    };
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].rc, kTemplateOk) << name(i);

    std::vector<double> genuine;
    double closestImpostor = 1;
    std::string closestPair;
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = 0; j < records.size(); ++j) {
            if (i == j) continue;
            int rc = 0;
            const CompareResult r = Compare(records[i], records[j], rc);
            ASSERT_EQ(rc, 0) << name(i) << " / " << name(j);
            if (i / kSyntheticCaptures == j / kSyntheticCaptures) {
                EXPECT_EQ(r.matched, 1) << name(i) << " / " << name(j) << ": distance " << r.distance;
                // Clear of the limit, as separate captures of a real eye: a run's own noise cannot take it there.
                EXPECT_LT(r.distance, 0.1) << name(i) << " / " << name(j);
                genuine.push_back(r.distance);
            } else {
                EXPECT_EQ(r.matched, 0) << name(i) << " / " << name(j) << ": distance " << r.distance;
                if (r.distance < closestImpostor) closestImpostor = r.distance, closestPair = name(i) + " / " + name(j);
            }
        }
    EXPECT_EQ(genuine.size(), std::size_t{kEyes} * kSyntheticCaptures * (kSyntheticCaptures - 1)) << "every pair";

    // Separate captures of a real eye come out about 0.01 to 0.1 apart; nearly identical captures would let
    // faults that only show on codes that differ go unseen.
    std::nth_element(genuine.begin(), genuine.begin() + genuine.size() / 2, genuine.end());
    EXPECT_GE(genuine[genuine.size() / 2], 0.01) << "median genuine distance";
    // Other eyes: nowhere near the limit.
    EXPECT_GE(closestImpostor, 1.5 * kMatchDistanceLimit) << closestPair;
}

// Two runs can start at the same capture: their frames then differ only by the runs' noise. They must
// still match, and never as the same template (which the matcher refuses as a replay).
TEST(SyntheticEyePopulation, TheSameCaptureInTwoRunsMatchesAndIsNeverTheSameTemplate)
{
    constexpr std::uint32_t kEyesTried = 4;
    const SyntheticRun runs[] = {{0, 0x243f6a8885a308d3u}, {0, 0x13198a2e03707344u}};
    std::vector<Records> records = ExtractAll(kEyesTried * 2, [&](std::size_t i) {
        return SyntheticFrameParams(static_cast<std::uint32_t>(i / 2 + 1), runs[i % 2], i / 2 % kSyntheticCaptures);
    });
    for (std::size_t eye = 0; eye < kEyesTried; ++eye) {
        SCOPED_TRACE("eye " + std::to_string(eye + 1));
        ASSERT_EQ(records[2 * eye].rc, kTemplateOk);
        ASSERT_EQ(records[2 * eye + 1].rc, kTemplateOk);
        for (const auto& [enrolled, probe] : {std::pair{0, 1}, std::pair{1, 0}}) {
            int rc = 0;
            const CompareResult r = Compare(records[2 * eye + enrolled], records[2 * eye + probe], rc);
            ASSERT_EQ(rc, 0);
            EXPECT_GT(r.distance, kIdenticalDistance) << "the same template";
            EXPECT_EQ(r.matched, 1) << "distance " << r.distance;
        }
    }
}
