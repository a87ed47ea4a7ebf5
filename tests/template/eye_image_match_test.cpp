// Whole road from eye images to a decision: synthetic eyes and their captures are enrolled (slot 10, split
// into Ticket and Receipt) and probed (slot 9), and every pair is compared as Vextor3_Compare does.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "template/algorithm_table.h"
#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/template_payload.h"
#include "template/template_record.h"
#include "testsupport/synthetic_eye.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using namespace TemplateTest;
using Corvane::testsupport::CaptureOf;
using Corvane::testsupport::GreyImage;
using Corvane::testsupport::MakeSyntheticEye;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kEyes = 5;
constexpr int kCaptures = 3;

// Everything one image gives: its plain records, its Ticket and Receipt, and its enciphered probe.
struct Enrolled {
    Bytes enrolRecord = Bytes(kEnrolRecordBytes);
    Bytes plainMatch = Bytes(kMatchRecordBytes);
    Bytes probe = Bytes(kMatchRecordBytes);
    std::unique_ptr<SplitHandle> split = std::make_unique<SplitHandle>();
    EyeInfo eye;
};

Enrolled Enrol(const GreyImage& image)
{
    Enrolled e;
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    TemplateBuffer enrol{e.enrolRecord.data(), static_cast<std::int32_t>(e.enrolRecord.size())};
    TemplateBuffer plain{e.plainMatch.data(), static_cast<std::int32_t>(e.plainMatch.size())};
    TemplateBuffer probe{e.probe.data(), static_cast<std::int32_t>(e.probe.size())};
    EXPECT_EQ(GenerateTemplates(&input, &enrol, &plain, &e.eye), 0);
    EXPECT_EQ(GenerateProbeTemplate(&input, &probe, nullptr), 0);
    EXPECT_EQ(Split(e.enrolRecord, *e.split), 0);
    return e;
}

// Disagreeing bits of each code plane at the best row, over the positions usable in both.
struct PlaneReport {
    int usable = 0;
    int disagree[4] = {};
};

int Bit(const std::uint8_t* plane, int i) { return (plane[i / 8] >> (7 - i % 8)) & 1; }

PlaneReport ReportPlanes(const Enrolled& enrolment, const Enrolled& probe)
{
    std::uint8_t header[kRecordHeaderBytes];
    Bytes enrolPayload(kEnrolPayloadBytes), matchPayload(kMatchPayloadBytes);
    UnpackRecord(enrolment.enrolRecord.data(), kEnrolRecordBytes, header, enrolPayload.data(), kEnrolPayloadBytes,
                 false);
    UnpackRecord(probe.plainMatch.data(), kMatchRecordBytes, header, matchPayload.data(), kMatchPayloadBytes, false);
    const MatchWithShiftsResult m =
        MatchWithShifts(enrolPayload.data(), enrolPayload.size(), matchPayload.data(), matchPayload.size());
    PlaneReport report;
    if (m.bestRow < 0) return report;
    const std::uint8_t* a = enrolPayload.data() + kTemplateHeaderBytes;
    const std::uint8_t* b = matchPayload.data() + kTemplateHeaderBytes + m.bestRow * kIrisCodeRowBytes;
    for (int i = 0; i < kSelectedCodeBits; ++i) {
        if (!Bit(a + kMaskPlaneOffset, i) || !Bit(b + kMaskPlaneOffset, i)) continue;
        ++report.usable;
        for (int k = 0; k < 4; ++k)
            report.disagree[k] += Bit(a + k * kIrisCodePlaneBytes, i) != Bit(b + k * kIrisCodePlaneBytes, i);
    }
    return report;
}

}  // namespace

TEST(EyeImageMatch, GenuineCapturesMatchOtherEyesDoNotAndAnImageIsIdenticalToItself)
{
    PinnedEnvironment env;
    std::vector<Enrolled> enrolled;
    for (int e = 0; e < kEyes; ++e)
        for (int c = 0; c < kCaptures; ++c) {
            enrolled.push_back(Enrol(MakeSyntheticEye(CaptureOf(static_cast<std::uint32_t>(e + 1), c))));
            ASSERT_FALSE(HasFailure()) << "eye " << e + 1 << " capture " << c;
        }

    double worstGenuine = 0.0, bestImpostor = 10.0;
    for (std::size_t i = 0; i < enrolled.size(); ++i) {
        for (std::size_t j = 0; j < enrolled.size(); ++j) {
            CompareResult r;
            TemplateBuffer match{enrolled[j].probe.data(), static_cast<std::int32_t>(kMatchRecordBytes)};
            const int rc = CompareSplitTemplates(enrolled[i].split->split, &match, &r);
            const bool sameEye = i / kCaptures == j / kCaptures;
            const PlaneReport planes = ReportPlanes(enrolled[i], enrolled[j]);
            std::printf("enrol %zu probe %zu rc %d matched %d score %.4f hd %.5f masked %.1f usable %d "
                        "planes %d %d %d %d\n",
                        i, j, rc, r.matched, r.score, r.distance, r.maskedPercentage, planes.usable,
                        planes.disagree[0], planes.disagree[1], planes.disagree[2], planes.disagree[3]);
            if (i == j) {
                EXPECT_EQ(rc, kTemplateIdentical) << i;
                EXPECT_EQ(r.matched, 0);
            } else if (sameEye) {
                EXPECT_EQ(rc, 0) << i << " / " << j;
                EXPECT_EQ(r.matched, 1) << i << " / " << j;
                EXPECT_LT(r.score, kMatchDistanceLimit) << i << " / " << j;
                EXPECT_GT(r.distance, kIdenticalDistance) << i << " / " << j;
                worstGenuine = std::max(worstGenuine, r.score);
            } else {
                EXPECT_EQ(rc, 0) << i << " / " << j;
                EXPECT_EQ(r.matched, 0) << i << " / " << j;
                EXPECT_GE(r.score, 2.0) << i << " / " << j;
                bestImpostor = std::min(bestImpostor, r.score);
            }
        }
    }
    std::printf("worst genuine score %.4f, best impostor score %.4f\n", worstGenuine, bestImpostor);
}
