// Whole road from eye images to a decision: synthetic eyes and their captures are enrolled (slot 10, split
// into Ticket and Receipt) and probed (the enciphered match template), and every pair is compared as
// Vextor3_Compare does.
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

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace EyeImageMatchTests {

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
    EXPECT_EQ(GenerateTemplates(&input, &enrol, &plain, &e.eye), kTemplateOk);
    EXPECT_EQ(Split(e.enrolRecord, *e.split), kTemplateOk);
    // Slot 9 would give this payload enciphered (see the algorithm table tests); re-packing the plain match
    // record saves a second extraction per image.
    std::uint8_t header[kRecordHeaderBytes];
    Bytes payload(kMatchPayloadBytes);
    EXPECT_EQ(UnpackRecord(e.plainMatch.data(), kMatchRecordBytes, header, payload.data(), payload.size(), false), 0);
    EXPECT_EQ(PackRecord(payload.data(), payload.size(), &e.eye, probe.data, kMatchRecordBytes, true), 0);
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

    double worstGenuine = 0.0, bestImpostor = 10.0, closestToIdentical = 1.0;
    PlaneReport closestPlanes;
    for (std::size_t i = 0; i < enrolled.size(); ++i) {
        for (std::size_t j = 0; j < enrolled.size(); ++j) {
            CompareResult r;
            TemplateBuffer match{enrolled[j].probe.data(), static_cast<std::int32_t>(kMatchRecordBytes)};
            const int rc = CompareSplitTemplates(enrolled[i].split->split, &match, &r);
            const bool sameEye = i / kCaptures == j / kCaptures;
            // Slot 11 (the enrolment's pairing of two captures) reaches the same decision on the plain records.
            TemplateBuffer enrolRecord{enrolled[i].enrolRecord.data(), static_cast<std::int32_t>(kEnrolRecordBytes)};
            TemplateBuffer plainMatch{enrolled[j].plainMatch.data(), static_cast<std::int32_t>(kMatchRecordBytes)};
            CompareResult verified;
            EXPECT_EQ(VerifyTemplatePair(&enrolRecord, &plainMatch, &verified), kTemplateOk);
            EXPECT_EQ(verified.matched, r.matched) << i << " / " << j;
            EXPECT_DOUBLE_EQ(verified.score, r.score) << i << " / " << j;

            if (i == j) {
                EXPECT_EQ(rc, kTemplateIdentical) << i;
                EXPECT_EQ(r.matched, 0);
            } else if (sameEye) {
                EXPECT_EQ(rc, 0) << i << " / " << j;
                EXPECT_EQ(r.matched, 1) << i << " / " << j;
                EXPECT_LT(r.score, kMatchDistanceLimit) << i << " / " << j;
                EXPECT_GT(r.distance, kIdenticalDistance) << i << " / " << j;
                worstGenuine = std::max(worstGenuine, r.score);
                if (r.distance < closestToIdentical) {
                    closestToIdentical = r.distance;
                    closestPlanes = ReportPlanes(enrolled[i], enrolled[j]);
                }
            } else {
                EXPECT_EQ(rc, 0) << i << " / " << j;
                EXPECT_EQ(r.matched, 0) << i << " / " << j;
                EXPECT_GE(r.score, 2.0) << i << " / " << j;
                bestImpostor = std::min(bestImpostor, r.score);
            }
        }
    }
    // Calibration of the captures: genuine pairs must stay clear of both the 0.148 limit and "identical"
    // (HD <= 0.00001, that is a geometric mean of the plane disagreements at or below about 3.3 %).
    std::printf("worst genuine score %.4f, best impostor score %.4f; genuine pair closest to identical: HD %.6f, "
                "%d usable positions, plane disagreements %d %d %d %d\n",
                worstGenuine, bestImpostor, closestToIdentical, closestPlanes.usable, closestPlanes.disagree[0],
                closestPlanes.disagree[1], closestPlanes.disagree[2], closestPlanes.disagree[3]);
}

}  // namespace EyeImageMatchTests
