// The comparison of a delivered match template with the registration list, over scripted engine results.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "bridge/icam_inf.h"
#include "platform/capture/capture_port.h"
#include "tests/bridge/camera_recorder.h"
#include "testsupport/fake_vextor3_engine.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace MatchComparisonTests {

using namespace BT_Lib::IRIS;
using BridgeTest::CameraRecorder;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::FakeCompareCall;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The bit is OR'ed into the entry number, so the first ticket byte tells the pairs apart: entry 1
// gives left tickets of 0x01 and right tickets of 0x81.
constexpr std::uint8_t kRight = 0x80;  // marks a right-eye ticket

// One registration: its id and which pairs it holds. Its tickets are filled with its number (left) and
// the number | kRight (right), so the script can tell the comparisons apart.
struct Entry {
    const char* id;
    // Clearing left still gives the entry a left ticket, but without a receipt, so MakeEntry
    // builds the skipped-pair case from it.
    bool left = true;
    bool right = false;
};

// What the engine answers for one ticket: result code and score.
struct Answer {
    // Returned as the fake engine's result code; the score is written through the pointer only
    // when the ticket has an answer.
    int rc;
    double score;
};

// One scripted case: the registration list, the engine's answers, and the outcome the comparison
// must leave behind.
struct Row {
    const char* what;
    std::vector<Entry> entries;
    std::map<std::uint8_t, Answer> answers;  // by ticket byte; missing: VEXTOR3_E_NO_MATCH
    const char* reported;                    // null: no registration matched
    // The number of compare calls the fake records, which shows where the walk through the list
    // stopped.
    std::size_t comparisons;
    std::vector<bool> matched;    // Matched of each entry afterwards
    std::vector<double> scores;   // Score of each entry afterwards (NaN compared as NaN)
};

constexpr double kUnchanged = 0.5;  // every entry's Score before the comparison

// Entries are numbered from 1, so a ticket's first byte is the key into Row::answers; the second
// entry with a right pair gets left bytes 0x02 and right bytes 0x82.
S_IRIS_Info MakeEntry(const Entry& e, std::uint8_t number)
{
    S_IRIS_Info info;
    info.Usr_ID = e.id;
    info.Score = kUnchanged;
    if (e.left) {
        info.L_Tckt = ByteArray(304, number);
        info.L_Rcpt = ByteArray(320, number);
    } else {
        info.L_Tckt = ByteArray(304, number);  // a ticket without its receipt is never compared
    }
    if (e.right) {
        info.R_Tckt = ByteArray(304, number | kRight);
        info.R_Rcpt = ByteArray(320, number | kRight);
    }
    return info;
}

// openCamera takes a preview target; this one reports a 640x480 client rect and draws nothing.
class NullPreview : public Platform::Capture::IPreviewTarget {
public:
    Platform::Capture::Rect ClientRect() const override { return {0, 0, 640, 480}; }
    void Present(const Platform::Capture::Frame&, const Platform::Capture::Rect&, const Platform::Capture::Rect&) override {}
};

}  // namespace

TEST(MatchComparison, FirstMatchingRegistrationInListOrderWins)
{
    // In the right-pair row, the left pair scores 0.05 and the right pair scores 0.30. That makes
    // 2 comparisons, and the stored outcome is the right pair's: Matched false, Score 0.30,
    // nothing reported.
    const Row rows[] = {
        {"a score below the limit matches", {{"a"}}, {{1, {VEXTOR3_OK, 0.10}}}, "a", 1, {true}, {0.10}},
        {"the limit itself does not", {{"a"}}, {{1, {VEXTOR3_OK, 0.148}}}, nullptr, 1, {false}, {0.148}},
        {"a score that is not a number does not", {{"a"}}, {{1, {VEXTOR3_OK, kNaN}}}, nullptr, 1, {false}, {kNaN}},
        {"a failed comparison keeps the score", {{"a"}}, {{1, {VEXTOR3_E_NO_MATCH, 0}}}, nullptr, 1, {false}, {kUnchanged}},
        {"two matches: the first, the second never compared",
         {{"a"}, {"b"}}, {{1, {VEXTOR3_OK, 0.05}}, {2, {VEXTOR3_OK, 0.01}}}, "a", 1, {true, false}, {0.05, kUnchanged}},
        {"the second after a miss", {{"a"}, {"b"}}, {{2, {VEXTOR3_OK, 0.09}}}, "b", 2, {false, true}, {kUnchanged, 0.09}},
        {"a ticket without its receipt is skipped", {{"a", false}, {"b"}}, {{2, {VEXTOR3_OK, 0.09}}}, "b", 1, {false, true},
         {kUnchanged, 0.09}},
        {"the right pair's outcome replaces the left's",
         {{"a", true, true}}, {{1, {VEXTOR3_OK, 0.05}}, {1 | kRight, {VEXTOR3_OK, 0.30}}}, nullptr, 2, {false}, {0.30}},
        {"a right pair that matches after a left that does not",
         {{"a", true, true}}, {{1 | kRight, {VEXTOR3_OK, 0.07}}}, "a", 2, {true}, {0.07}},
        {"a right pair the engine refuses leaves the left's outcome",
         {{"a", true, true}}, {{1, {VEXTOR3_OK, 0.05}}, {1 | kRight, {VEXTOR3_E_BAD_ENROLMENT, 0}}}, "a", 2, {true}, {0.05}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh fake for each row, so Compares() holds only that row's calls.
        CFakeVextor3Engine fake;
        // An unscripted ticket returns no-match without writing the score, which is why failed
        // comparisons leave kUnchanged in place.
        fake.SetCompare([&](const FakeCompareCall& call, double* score) {
            const auto found = row.answers.find(call.ticket.at(0));
            if (found == row.answers.end()) return static_cast<int>(VEXTOR3_E_NO_MATCH);
            *score = found->second.score;
            return found->second.rc;
        });
        CameraRecorder recorder;
        NullPreview preview;
        ICAM_INF inf(nullptr, recorder.MatchCallback(), recorder.LogCallback(), CFakeVextor3Engine::Api());
        // Entries are added in list order, which is the order the rows expect them to be compared
        // in.
        for (std::size_t i = 0; i < row.entries.size(); ++i) {
            const S_IRIS_Info entry = MakeEntry(row.entries[i], static_cast<std::uint8_t>(i + 1));
            inf.setIrisInfo(&entry);
        }
        // The camera is opened and the scan started before the fake delivers a match.
        ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &preview));
        ASSERT_EQ(inf.startScan(false, true), E_SCAN_START::STARTED);
        const ByteArray match(7536, 0x6D);
        ASSERT_TRUE(fake.DeliverMatch(match));
        // Results are read only after the fake reports it is idle, so every comparison for the
        // delivery has finished.
        ASSERT_TRUE(fake.WaitIdle(5000));

        const auto compares = fake.Compares();
        EXPECT_EQ(compares.size(), row.comparisons);
        // Each comparison must receive the delivered template byte for byte.
        for (const FakeCompareCall& call : compares) EXPECT_EQ(call.match, match);
        const auto results = recorder.Matches();
        // Exactly one result per delivered match, whether or not anything matched.
        ASSERT_EQ(results.size(), 1u);
        if (row.reported) {
            ASSERT_TRUE(results[0]);
            EXPECT_EQ(results[0]->Usr_ID, std::string(row.reported));
            EXPECT_TRUE(results[0]->Matched);
            char expected[80];
            // The expected line formats the stored score to four decimals, so it follows whatever
            // score the comparison kept.
            std::snprintf(expected, sizeof expected, "인증 성공 : 식별번호=%s, score=%.4f", row.reported,
                          results[0]->Score);
            EXPECT_EQ(recorder.Log().back(), expected);
        } else {
            EXPECT_FALSE(results[0]);
            EXPECT_EQ(recorder.Log().back(), "미등록 홍채.");
        }
        // Every entry is checked, including those never compared, whose Matched and Score must be
        // untouched.
        for (std::size_t i = 0; i < row.entries.size(); ++i) {
            const auto stored = inf.getIrisInfo(static_cast<int>(i));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->Matched, row.matched[i]) << "entry " << i;
            if (std::isnan(row.scores[i])) {
                EXPECT_TRUE(std::isnan(stored->Score)) << "entry " << i;
            } else {
                EXPECT_EQ(stored->Score, row.scores[i]) << "entry " << i;
            }
        }
    }
}

TEST(MatchComparison, CompareIrisInfoUsesTheGivenBytesAndWritesTheRecord)
{
    CFakeVextor3Engine fake;
    // Every call succeeds. A 7536-byte template scores 0.12, which matches; the 10-byte one scores
    // 0.9, which is above the limit.
    fake.SetCompare([](const FakeCompareCall& call, double* score) {
        *score = call.match.size() == 7536 ? 0.12 : 0.9;
        return 0;
    });
    // No callbacks are given, because compareIrisInfo is called directly and no scan runs.
    ICAM_INF inf(nullptr, nullptr, nullptr, CFakeVextor3Engine::Api());
    S_IRIS_Info record = MakeEntry({"a"}, 1);
    EXPECT_TRUE(inf.compareIrisInfo(&record, ByteArray(7536, 1)));
    EXPECT_TRUE(record.Matched);
    EXPECT_EQ(record.Score, 0.12);
    // A failed comparison clears Matched, which the first call had set.
    EXPECT_FALSE(inf.compareIrisInfo(&record, ByteArray(10, 1)));
    EXPECT_FALSE(record.Matched);
    // A null record is refused with false.
    EXPECT_FALSE(inf.compareIrisInfo(nullptr, ByteArray(7536, 1)));
    EXPECT_EQ(inf.countIrisInfo(), 0) << "the record is the caller's, not the list's";
}

}  // namespace MatchComparisonTests
