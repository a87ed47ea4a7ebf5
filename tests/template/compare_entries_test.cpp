#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "template/compare_entries.h"
#include "template/template_matcher.h"
#include "template/ticket_receipt.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using namespace TemplateTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kEyes = 5;
constexpr int kCaptures = 3;

// Capture c of eye e: the eye's texture turned by a few columns, never a whole number of rows of the
// match template apart, with fresh noise.
Strip Capture(int eye, int capture)
{
    static const double turns[kCaptures] = {0.0, 3.0, -4.5};
    return MakeCapture(MakeTexturedStrip(100 + eye), turns[capture], 10.0, 1000 + 10 * eye + capture);
}

int Compare(SplitHandle& enrolment, Bytes& probe, CompareResult& result)
{
    TemplateBuffer match{probe.data(), static_cast<std::int32_t>(probe.size())};
    return CompareSplitTemplates(enrolment.split, &match, &result);
}

}  // namespace

TEST(CompareSplitTemplates, GenuineCapturesMatchAndOtherEyesDoNot)
{
    PinnedEnvironment env;
    std::vector<std::unique_ptr<SplitHandle>> enrolments;
    std::vector<Bytes> probes;
    for (int e = 0; e < kEyes; ++e) {
        for (int c = 0; c < kCaptures; ++c) {
            const Strip strip = Capture(e, c);
            Bytes record = EnrolmentRecord(strip);
            enrolments.emplace_back(new SplitHandle);
            ASSERT_EQ(Split(record, *enrolments.back()), kTemplateOk);
            probes.push_back(MatchTemplate(strip));
        }
    }
    double bestGenuine = 1.0, worstGenuine = 0.0, bestImpostor = 1.0;
    for (int i = 0; i < kEyes * kCaptures; ++i) {
        for (int j = 0; j < kEyes * kCaptures; ++j) {
            CompareResult r;
            const int rc = Compare(*enrolments[i], probes[j], r);
            const bool sameEye = i / kCaptures == j / kCaptures;
            if (i == j) {
                EXPECT_EQ(rc, kTemplateIdentical) << i;
                EXPECT_EQ(r.matched, 0);
                EXPECT_LE(r.distance, 0.00001);
                continue;
            }
            ASSERT_EQ(rc, 0) << i << " vs " << j;
            if (sameEye) {
                EXPECT_EQ(r.matched, 1) << i << " vs " << j << " distance " << r.distance;
                EXPECT_LT(r.score, 0.148);
                EXPECT_GT(r.distance, 0.00001);
                worstGenuine = std::max(worstGenuine, r.distance);
                bestGenuine = std::min(bestGenuine, r.distance);
            } else {
                EXPECT_EQ(r.matched, 0) << i << " vs " << j << " distance " << r.distance;
                EXPECT_GE(r.score, 2.0);
                bestImpostor = std::min(bestImpostor, r.distance);
            }
            EXPECT_LT(r.maskedPercentage, 1.0);
        }
    }
    std::printf("strip captures: genuine distances %.6f to %.6f, impostor distances from %.4f\n", bestGenuine,
                worstGenuine, bestImpostor);
}

TEST(CompareSplitTemplates, BestRowFollowsTheRotation)
{
    PinnedEnvironment env;
    const Strip eye = MakeTexturedStrip(42);
    const Bytes enrol = EnrolPayload(MatchPayload(eye));
    for (int turn = -12; turn <= 12; turn += 2) {
        const Bytes probe = MatchPayload(MakeCapture(eye, turn, 0.0, 1));
        const MatchWithShiftsResult r = MatchWithShifts(enrol.data(), enrol.size(), probe.data(), probe.size());
        ASSERT_EQ(r.matched, 1);
        // Row r of the probe turned its strip by -12 + 2r; the row that undoes the capture's turn wins.
        EXPECT_EQ(r.bestRow, (12 - turn) / 2) << turn;
        EXPECT_EQ(r.distance, 0.0) << turn;
    }
}

namespace {

// A strip whose every sixth column is unusable: no patch is free of zeros, so no position is usable.
Strip StripWithoutUsablePatches()
{
    Strip strip = MakeTexturedStrip(9);
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; x += 6) strip[y * kStripWidth + x] = 0;
    return strip;
}

Bytes PlainMatchRecord(const Strip& strip)
{
    const Bytes payload = MatchPayload(strip);
    Bytes record(kMatchRecordBytes);
    EXPECT_EQ(PackRecord(payload.data(), payload.size(), nullptr, record.data(), record.size(), false), 0);
    return record;
}

void ExpectPreset(const CompareResult& r, double score, double distance, double masked, const char* what)
{
    EXPECT_EQ(r.matched, 0) << what;
    EXPECT_EQ(r.score, score) << what;
    EXPECT_EQ(r.distance, distance) << what;
    EXPECT_EQ(r.maskedPercentage, masked) << what;
}

}  // namespace

TEST(CompareSplitTemplates, MalformedRequestsAreRefusedWithThePresetResult)
{
    PinnedEnvironment env;
    const Strip eye = Capture(0, 0);
    Bytes record = EnrolmentRecord(eye);
    SplitHandle enrolment;
    ASSERT_EQ(Split(record, enrolment), kTemplateOk);
    Bytes probe = MatchTemplate(Capture(0, 1));

    struct Request {
        SplitRecord split;
        TemplateBuffer ticket, receipt, match;
        bool nullSplit = false, nullMatch = false, nullResult = false;
    };
    const struct {
        const char* what;
        void (*spoil)(Request&);
        int rc;
    } cases[] = {
        {"valid", [](Request&) {}, 0},
        {"null record", [](Request& q) { q.nullSplit = true; }, kTemplateBadSize},
        {"null Ticket descriptor", [](Request& q) { q.split.ticket = nullptr; }, kTemplateBadSize},
        {"null Receipt descriptor", [](Request& q) { q.split.receipt = nullptr; }, kTemplateBadSize},
        {"null Ticket data", [](Request& q) { q.ticket.data = nullptr; }, kTemplateBadSize},
        {"null match", [](Request& q) { q.nullMatch = true; }, kTemplateBadSize},
        {"null match data", [](Request& q) { q.match.data = nullptr; }, kTemplateBadSize},
        {"record size 19", [](Request& q) { q.split.size = 19; }, kTemplateBadSize},
        {"turn mode 0", [](Request& q) { q.split.turnMode = 0; }, kTemplateBadSize},
        {"turn mode 4", [](Request& q) { q.split.turnMode = 4; }, kTemplateBadSize},
        {"split index 0", [](Request& q) { q.split.splitIndex = 0; }, kTemplateBadSize},
        {"split index 6", [](Request& q) { q.split.splitIndex = 6; }, kTemplateBadSize},
        {"split index 4 for a 304-byte Ticket", [](Request& q) { q.split.splitIndex = 4; }, kTemplateBadSize},
        {"Ticket 303 bytes", [](Request& q) { q.ticket.length = 303; }, kTemplateBadSize},
        {"Receipt 321 bytes", [](Request& q) { q.receipt.length = 321; }, kTemplateBadSize},
        {"match 7535 bytes", [](Request& q) { q.match.length = 7535; }, kTemplateBadMatch},
    };
    for (const auto& c : cases) {
        Request q;
        q.split = *enrolment.split;
        q.ticket = *enrolment.split->ticket;
        q.receipt = *enrolment.split->receipt;
        q.split.ticket = &q.ticket;
        q.split.receipt = &q.receipt;
        q.match = TemplateBuffer{probe.data(), static_cast<std::int32_t>(probe.size())};
        c.spoil(q);
        CompareResult r{1, 9.0, 9.0, 9.0};
        const int rc = CompareSplitTemplates(q.nullSplit ? nullptr : &q.split, q.nullMatch ? nullptr : &q.match, &r);
        EXPECT_EQ(rc, c.rc) << c.what;
        if (c.rc != 0) ExpectPreset(r, 2.0, 2.0, 1000.0, c.what);
    }
    TemplateBuffer match{probe.data(), static_cast<std::int32_t>(probe.size())};
    EXPECT_EQ(CompareSplitTemplates(enrolment.split, &match, nullptr), kTemplateBadSize);
}

TEST(CompareSplitTemplates, MatchTemplateFaultsAndAge)
{
    PinnedEnvironment env;
    Bytes record = EnrolmentRecord(Capture(1, 0));
    SplitHandle enrolment;
    ASSERT_EQ(Split(record, enrolment), kTemplateOk);
    const Strip probeStrip = Capture(1, 1);
    CompareResult r;

    Bytes damaged = MatchTemplate(probeStrip);
    damaged[5000] ^= 0x01;
    EXPECT_EQ(Compare(enrolment, damaged, r), kTemplateBadMatch);
    Bytes plain = PlainMatchRecord(probeStrip);
    EXPECT_EQ(Compare(enrolment, plain, r), kTemplateBadMatch);
    ExpectPreset(r, 2.0, 2.0, 1000.0, "plain record");

    // A 7479-byte payload that announces one row is not a match payload.
    Bytes payload = MatchPayload(probeStrip);
    std::memcpy(payload.data(), kEnrolPayloadHeader, 4);
    Bytes oneRow(kMatchRecordBytes);
    ASSERT_EQ(PackRecord(payload.data(), payload.size(), nullptr, oneRow.data(), oneRow.size(), true), 0);
    EXPECT_EQ(Compare(enrolment, oneRow, r), kTemplateBadMatch);

    Bytes probe = MatchTemplate(probeStrip);
    env.Advance(599);
    EXPECT_EQ(Compare(enrolment, probe, r), kTemplateOk);
    EXPECT_EQ(r.matched, 1);
    env.Advance(1);
    EXPECT_EQ(Compare(enrolment, probe, r), kTemplateStale);
    ExpectPreset(r, 2.0, 2.0, 1000.0, "stale");

    // Made just after midnight, compared just before it: dated tomorrow.
    env.SetNow(UtcTime(2024, 5, 15, 0, 1, 0));
    Bytes early = MatchTemplate(probeStrip);
    env.SetNow(UtcTime(2024, 5, 14, 23, 59, 0));
    EXPECT_EQ(Compare(enrolment, early, r), kTemplateStale);
}

TEST(CompareSplitTemplates, NoUsablePositionsGiveNoResult)
{
    PinnedEnvironment env;
    Bytes record = EnrolmentRecord(StripWithoutUsablePatches());
    SplitHandle enrolment;
    ASSERT_EQ(Split(record, enrolment), kTemplateOk);
    Bytes probe = MatchTemplate(Capture(2, 0));
    CompareResult r;
    EXPECT_EQ(Compare(enrolment, probe, r), kTemplateNoMatchResult);
    ExpectPreset(r, 2.0, 2.0, 1000.0, "no result");
}

TEST(VerifyTemplatePair, ScoresTellWhichRecordFailed)
{
    PinnedEnvironment env;
    const Strip a = Capture(3, 0), b = Capture(3, 1), other = Capture(4, 0);
    Bytes enrol = EnrolmentRecord(a);
    Bytes sameCapture = PlainMatchRecord(a);
    Bytes genuine = PlainMatchRecord(b);
    Bytes impostor = PlainMatchRecord(other);
    Bytes empty = PlainMatchRecord(StripWithoutUsablePatches());
    auto verify = [](Bytes& e, Bytes& m, CompareResult& r) {
        TemplateBuffer eb{e.data(), static_cast<std::int32_t>(e.size())};
        TemplateBuffer mb{m.data(), static_cast<std::int32_t>(m.size())};
        return VerifyTemplatePair(&eb, &mb, &r);
    };
    CompareResult r;
    ASSERT_EQ(verify(enrol, genuine, r), kTemplateOk);
    EXPECT_EQ(r.matched, 1);
    EXPECT_GT(r.distance, 0.00001);
    EXPECT_LT(r.score, 0.148);
    ASSERT_EQ(verify(enrol, sameCapture, r), kTemplateOk);
    EXPECT_EQ(r.matched, 0);
    EXPECT_EQ(r.score, r.distance);
    EXPECT_LE(r.score, 0.00001);
    ASSERT_EQ(verify(enrol, impostor, r), kTemplateOk);
    EXPECT_EQ(r.matched, 0);
    EXPECT_GE(r.score, 2.0);
    ASSERT_EQ(verify(enrol, empty, r), kTemplateOk);
    ExpectPreset(r, 100.0, 100.0, 1000.0, "no result");

    // An enrolment record that is not a one-row payload, or is dated 2016, scores 1.0.
    Bytes wrongRows = enrol;
    wrongRows[0] = 0x92;
    ASSERT_EQ(verify(wrongRows, genuine, r), kTemplateOk);
    ExpectPreset(r, 1.0, 100.0, 1000.0, "13-row enrolment header");
    env.SetNow(UtcTime(2016, 5, 14, 9, 30, 0));
    Bytes old = EnrolmentRecord(a);
    env.SetNow(UtcTime(2024, 5, 14, 9, 30, 0));
    ASSERT_EQ(verify(old, genuine, r), kTemplateOk);
    ExpectPreset(r, 1.0, 100.0, 1000.0, "enrolment of 2016");

    // A match record that is stale or announces one row scores 2.0.
    Bytes oneRow = genuine;
    oneRow[0] = 0x12;
    ASSERT_EQ(verify(enrol, oneRow, r), kTemplateOk);
    ExpectPreset(r, 2.0, 100.0, 1000.0, "one-row match header");
    env.Advance(600);
    ASSERT_EQ(verify(enrol, genuine, r), kTemplateOk);
    ExpectPreset(r, 2.0, 100.0, 1000.0, "stale match record");

    Bytes shortEnrol(enrol.begin(), enrol.end() - 1);
    EXPECT_EQ(verify(shortEnrol, genuine, r), kTemplateBadEnrolment);
    Bytes shortMatch(genuine.begin(), genuine.end() - 1);
    EXPECT_EQ(verify(enrol, shortMatch, r), kTemplateBadMatch);
    TemplateBuffer eb{enrol.data(), 624}, mb{genuine.data(), 7536}, nullData{nullptr, 624};
    EXPECT_EQ(VerifyTemplatePair(nullptr, &mb, &r), kTemplateMissingArgument);
    EXPECT_EQ(VerifyTemplatePair(&eb, nullptr, &r), kTemplateMissingArgument);
    EXPECT_EQ(VerifyTemplatePair(&eb, &mb, nullptr), kTemplateMissingArgument);
    EXPECT_EQ(VerifyTemplatePair(&nullData, &mb, &r), kTemplateMissingArgument);
}
