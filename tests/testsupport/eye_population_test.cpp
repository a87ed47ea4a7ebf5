// The synthetic eyes as the template road sees them: captures of one eye must match at the distances that
// separate captures of a real eye give, and eyes of different seeds must stay far from the match limit, or
// tests that expect an impostor to be rejected pass or fail by the luck of the seeds. (A texture of a few
// dozen waves let eyes of different seeds come within reach of the limit and gave captures of one eye
// that were nearly identical.) The eye-survey tool runs the same comparison over hundreds of seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "template/algorithm_table.h"
#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/template_record.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

constexpr std::uint32_t kEyes = 20;
constexpr std::uint32_t kCaptures = 2;

// The plain enrolment and match records of one capture, as slot 10 makes them.
struct Records {
    std::vector<std::uint8_t> enrolment = std::vector<std::uint8_t>(kEnrolRecordBytes);
    std::vector<std::uint8_t> match = std::vector<std::uint8_t>(kMatchRecordBytes);
};

Records Extract(const GreyImage& image)
{
    Records records;
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    TemplateBuffer enrolment{records.enrolment.data(), static_cast<std::int32_t>(records.enrolment.size())};
    TemplateBuffer match{records.match.data(), static_cast<std::int32_t>(records.match.size())};
    EXPECT_EQ(GenerateTemplates(&input, &enrolment, &match, nullptr), kTemplateOk);
    return records;
}

}  // namespace

TEST(SyntheticEyePopulation, CapturesMatchLikeARealEyeAndOtherEyesStayFarFromTheLimit)
{
    std::vector<Records> records;  // eye by eye, its captures in order
    for (std::uint32_t eye = 1; eye <= kEyes; ++eye)
        for (std::uint32_t capture = 0; capture < kCaptures; ++capture) {
            records.push_back(Extract(MakeSyntheticEye(CaptureOf(eye, capture))));
            ASSERT_FALSE(HasFailure()) << "eye " << eye << " capture " << capture;
        }
    auto name = [](std::size_t i) {
        return "eye " + std::to_string(i / kCaptures + 1) + " capture " + std::to_string(i % kCaptures);
    };

    std::vector<double> genuine;
    double closestImpostor = 1;
    std::string closestPair;
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = 0; j < records.size(); ++j) {
            if (i == j) continue;
            TemplateBuffer enrolment{records[i].enrolment.data(), static_cast<std::int32_t>(kEnrolRecordBytes)};
            TemplateBuffer match{records[j].match.data(), static_cast<std::int32_t>(kMatchRecordBytes)};
            CompareResult r;
            ASSERT_EQ(VerifyTemplatePair(&enrolment, &match, &r), 0);
            const std::string pair = name(i) + " / " + name(j);
            if (i / kCaptures == j / kCaptures) {
                EXPECT_EQ(r.matched, 1) << pair << ": distance " << r.distance;
                EXPECT_LT(r.distance, 0.1) << pair;  // clear of the limit, as separate captures of a real eye
                genuine.push_back(r.distance);
            } else {
                EXPECT_EQ(r.matched, 0) << pair << ": distance " << r.distance;
                if (r.distance < closestImpostor) closestImpostor = r.distance, closestPair = pair;
            }
        }

    // Separate captures of a real eye come out about 0.01 to 0.1 apart; nearly identical captures would let
    // faults that only show on codes that differ go unseen.
    std::nth_element(genuine.begin(), genuine.begin() + genuine.size() / 2, genuine.end());
    EXPECT_GE(genuine[genuine.size() / 2], 0.01) << "median genuine distance";
    // Other eyes: nowhere near the limit.
    EXPECT_GE(closestImpostor, 1.5 * kMatchDistanceLimit) << closestPair;
}
