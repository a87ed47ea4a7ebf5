/*
 * Tests template matching on hand-built payloads of a 4-byte header and 575-byte rows, each row
 * holding four 115-byte code planes and one mask plane. Blank and PlaneOf build and address these
 * payloads. MatchWithShifts searches one payload's middle row among the other's rows,
 * MatchTemplates turns that search into scores or a failure, and DecideMatch turns scores into a
 * verdict. GuardedBytes lets the tests show that short inputs are not read past their length.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "template/template_matcher.h"
#include "template/template_payload.h"

using namespace Corvane;

namespace {

using Payload = std::vector<std::uint8_t>;

// Sets the first `count` bits of a 115-byte plane (most significant bit first).
void SetFirstBits(std::uint8_t* plane, int count)
{
    // Bit i lands in byte i / 8 under mask 0x80 >> i % 8, so 920 bits fill a plane. Bits are only
    // ever set, so callers clear a plane before setting fewer.
    for (int i = 0; i < count; ++i) plane[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
}

// For example, row 6, plane 2 starts at 4 + 6 × 575 + 2 × 115 = 3684.
std::uint8_t* PlaneOf(Payload& p, int row, int plane) { return p.data() + 4 + row * 575 + plane * 115; }

// A payload of `rows` rows whose code planes are 0 and whose masks are all ones.
Payload Blank(int rows)
{
    Payload p(rows * 575 + 4, 0);
    const std::uint8_t header1[4] = {0x12, 1, 0, 0};
    const std::uint8_t header13[4] = {0x92, 1, 0, 0};
    // Any row count other than 1 gets the 13-row header.
    std::memcpy(p.data(), rows == 1 ? header1 : header13, 4);
    for (int r = 0; r < rows; ++r) SetFirstBits(PlaneOf(p, r, 4), 920);
    return p;
}

MatchWithShiftsResult Match(const Payload& a, const Payload& b)
{
    return MatchWithShifts(a.data(), a.size(), b.data(), b.size());
}

// Bytes placed at the very end of a readable page that is followed by an unreadable one, so that any read
// past them stops the program.
class GuardedBytes {
public:
    // Places the bytes so that their last one is the last readable byte, so they must fit in one
    // page. If mmap fails, m_data stays null, which callers assert against.
    explicit GuardedBytes(const Payload& bytes)
    {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        m_map = static_cast<std::uint8_t*>(map);
        ::mprotect(m_map + m_page, m_page, PROT_NONE);
        // With no bytes, m_data is the first protected byte, so any read at all faults.
        m_data = m_map + m_page - bytes.size();
        if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
    }
    // Copies are refused because the destructor unmaps, and two owners would unmap twice.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes()
    {
        if (m_map) ::munmap(m_map, 2 * m_page);
    }
    const std::uint8_t* data() const { return m_data; }

private:
    std::size_t m_page = 0;
    std::uint8_t* m_map = nullptr;
    std::uint8_t* m_data = nullptr;
};

}  // namespace

// Row 6 of the match gets d[k] disagreements in plane k against a zero enrolment with `usable`
// mask bits, and the distance must be min(1, 8·d0·d1·d2·d3 / n⁴). For example, 460 in each plane
// of 920 gives 8/16 = 0.5, and 920, 920, 919, 920 gives about 7.99 before the cap.
TEST(TemplateMatcher, DistanceIsTheScaledProductOfThePlaneDisagreements)
{
    const struct { int d[4]; int usable; } cases[] = {
        {{0, 0, 0, 0}, 920},
        {{100, 200, 300, 400}, 920},
        {{460, 460, 460, 460}, 920},
        {{920, 920, 919, 920}, 920},  // capped at 1.0
        {{50, 60, 70, 80}, 600},
        {{10, 10, 10, 10}, 552},
    };
    for (const auto& c : cases) {
        Payload enrol = Blank(1);
        std::memset(PlaneOf(enrol, 0, 4), 0, 115);
        SetFirstBits(PlaneOf(enrol, 0, 4), c.usable);
        Payload match = Blank(13);
        // A full plane 2 gives these rows a ratio of 1.0, so row 6 wins the search once it is
        // cleared next and given d[2] < usable.
        for (int r = 0; r < 13; ++r) SetFirstBits(PlaneOf(match, r, 2), 920);  // every other row disagrees fully
        std::memset(PlaneOf(match, 6, 2), 0, 115);
        for (int k = 0; k < 4; ++k) SetFirstBits(PlaneOf(match, 6, k), c.d[k]);

        const MatchWithShiftsResult r = Match(enrol, match);
        const double n = c.usable;
        const double hd = std::min(1.0, 8.0 * c.d[0] * c.d[1] * c.d[2] * c.d[3] / (n * n * n * n));
        ASSERT_EQ(r.matched, 1);
        EXPECT_EQ(r.bestRow, 6);
        EXPECT_DOUBLE_EQ(r.distance, hd);
        EXPECT_DOUBLE_EQ(r.maskedPercentage, (920.0 - n) / 920.0 * 100.0);
        // For 50, 60, 70, 80 over 600 bits, hd ≈ 0.00104 and the result is 0.5 − 0.8076 × 0.49896
        // ≈ 0.0970. With all 920 bits usable it equals hd.
        EXPECT_DOUBLE_EQ(r.normalisedDistance, 0.5 - std::sqrt(n / 920.0) * (0.5 - hd));
        if (c.usable == 920) {
            EXPECT_DOUBLE_EQ(r.normalisedDistance, r.distance);
        }
        if (c.usable < 920 && hd < 0.5) {
            EXPECT_GT(r.normalisedDistance, r.distance);
            EXPECT_LT(r.normalisedDistance, 0.5);
        }
    }
}

// The lowest plane-2 ratio wins and a tie keeps the earlier row. A row with an empty mask cannot
// win even with 0 disagreements, and when every ratio is 1.0, row 0 stays.
TEST(TemplateMatcher, RotationSearchTakesTheFirstLowestPlane2Ratio)
{
    const struct {
        std::vector<int> plane2;     // disagreements per row of the set
        std::vector<int> maskedOut;  // rows whose mask is empty
        int best;
    } cases[] = {
        {{90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 15, 25, 35}, {}, 9},
        {{90, 80, 70, 5, 50, 40, 30, 20, 10, 5, 15, 25, 35}, {}, 3},      // equal ratios: the first wins
        {{90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 15, 25, 35}, {9}, 8},    // an empty mask never wins
        {{920, 920, 920, 920, 920, 920, 920, 920, 920, 920, 920, 920, 920}, {}, 0},  // none beats 1.0
    };
    for (const auto& c : cases) {
        const Payload enrol = Blank(1);
        Payload match = Blank(13);
        for (int r = 0; r < 13; ++r) SetFirstBits(PlaneOf(match, r, 2), c.plane2[r]);
        for (int r : c.maskedOut) std::memset(PlaneOf(match, r, 4), 0, 115);
        const MatchWithShiftsResult result = Match(enrol, match);
        ASSERT_EQ(result.matched, 1);
        EXPECT_EQ(result.bestRow, c.best);
    }
}

// With equal row counts, the first payload's middle row is sought in the second payload. With 13
// rows against 1, the single row is sought among the 13, and bestRow indexes the searched payload.
TEST(TemplateMatcher, TheMiddleRowOfTheShorterPayloadIsSearchedInTheOther)
{
    // 13 against 13: A's row 6 is found as B's row 4.
    Payload a = Blank(13), b = Blank(13);
    for (int r = 0; r < 13; ++r) {
        SetFirstBits(PlaneOf(a, r, 2), 400);
        SetFirstBits(PlaneOf(b, r, 2), 700);
    }
    for (int k = 0; k < 4; ++k) {
        // Only A6 and B4 share the 0x5A pattern in all code planes, which gives them distance 0.
        std::memset(PlaneOf(a, 6, k), 0x5A, 115);
        std::memset(PlaneOf(b, 4, k), 0x5A, 115);
    }
    MatchWithShiftsResult r = Match(a, b);
    EXPECT_EQ(r.bestRow, 4);
    EXPECT_EQ(r.distance, 0.0);

    // 13 against 1: the single row is B's, the set is A's rows.
    Payload single = Blank(1);
    for (int k = 0; k < 4; ++k) std::memset(PlaneOf(single, 0, k), 0x5A, 115);
    r = Match(a, single);
    EXPECT_EQ(r.bestRow, 6);
    EXPECT_EQ(r.distance, 0.0);
}

TEST(TemplateMatcher, NoResultWithoutUsableBitsOrWithUntrustedHeaders)
{
    MatchScores scores;
    Payload enrol = Blank(1);
    const Payload match = Blank(13);
    ASSERT_EQ(MatchTemplates(&scores, enrol.data(), enrol.size(), match.data(), match.size()), kTemplateOk);

    // 7478 and 578 are one byte short of the 13-row and 1-row sizes, and 464 = 4 + 4 × 115 is row
    // 0's mask plane.
    const struct {
        const char* what;
        std::function<void(Payload&, Payload&, std::size_t&, std::size_t&)> spoil;
    } cases[] = {
        {"empty enrolment mask",
         [](Payload& e, Payload&, std::size_t&, std::size_t&) { std::memset(e.data() + 464, 0, 115); }},
        {"enrolment claims 13 rows", [](Payload& e, Payload&, std::size_t&, std::size_t&) { e[0] = 0x92; }},
        {"enrolment claims 25 rows", [](Payload& e, Payload&, std::size_t&, std::size_t&) { e[0] = 0x93; }},
        {"match shorter than its rows", [](Payload&, Payload&, std::size_t&, std::size_t& lm) { lm = 7478; }},
        {"enrolment shorter than its row", [](Payload&, Payload&, std::size_t& le, std::size_t&) { le = 578; }},
        {"unknown type", [](Payload&, Payload& m, std::size_t&, std::size_t&) { m[0] = 0x10; }},
        {"byte 1 not 1", [](Payload& e, Payload&, std::size_t&, std::size_t&) { e[1] = 2; }},
        {"version 0", [](Payload&, Payload& m, std::size_t&, std::size_t&) { m[0] = 0x82; }},
    };
    for (const auto& c : cases) {
        Payload e = Blank(1), m = Blank(13);
        std::size_t le = e.size(), lm = m.size();
        c.spoil(e, m, le, lm);
        // Resetting to 0.5 shows that the failure path itself writes 100, 1.0 and 1.0.
        scores = MatchScores{0.5, 0.5, 0.5};
        EXPECT_EQ(MatchTemplates(&scores, e.data(), le, m.data(), lm), kTemplateFailed) << c.what;
        EXPECT_EQ(scores.maskedPercentage, 100.0) << c.what;
        EXPECT_EQ(scores.distance, 1.0) << c.what;
        EXPECT_EQ(scores.normalisedDistance, 1.0) << c.what;
    }
    // 579 and 7479 are valid lengths, so only the null pointer triggers kTemplateMissingArgument.
    EXPECT_EQ(MatchTemplates(nullptr, enrol.data(), enrol.size(), match.data(), match.size()), kTemplateMissingArgument);
    EXPECT_EQ(MatchTemplates(&scores, nullptr, 579, match.data(), match.size()), kTemplateMissingArgument);
    EXPECT_EQ(MatchTemplates(&scores, enrol.data(), enrol.size(), nullptr, 7479), kTemplateMissingArgument);
}

// Each short copy ends at a guard page, so a read past `length` would crash the test rather than
// fail the checks.
TEST(TemplateMatcher, PayloadsShorterThanAHeaderAreNeverRead)
{
    const Payload enrol = Blank(1), match = Blank(13);
    for (std::size_t length = 0; length < kTemplateHeaderBytes; ++length) {
        // A short copy of a valid header, ending where the readable memory ends.
        const GuardedBytes shortEnrol(Payload(enrol.begin(), enrol.begin() + static_cast<long>(length)));
        const GuardedBytes shortMatch(Payload(match.begin(), match.begin() + static_cast<long>(length)));
        ASSERT_NE(shortEnrol.data(), nullptr);
        ASSERT_NE(shortMatch.data(), nullptr);
        MatchWithShiftsResult r = MatchWithShifts(shortEnrol.data(), length, match.data(), match.size());
        EXPECT_EQ(r.matched, 0) << length;
        r = MatchWithShifts(enrol.data(), enrol.size(), shortMatch.data(), length);
        EXPECT_EQ(r.matched, 0) << length;
        MatchScores scores;
        EXPECT_EQ(MatchTemplates(&scores, shortEnrol.data(), length, shortMatch.data(), length), kTemplateFailed) << length;
        EXPECT_EQ(scores.distance, 1.0) << length;
    }
}

// The cases mark the limits: an hd or normalised distance of 0.148 rejects, more than 40 % masked
// rejects, and hd up to 0.00001 is Identical. A rejection scores 2 + hd, and an acceptance scores
// its normalised distance.
TEST(TemplateMatcher, DecisionThresholds)
{
    const struct {
        double hd, masked, nhd;
        MatchVerdict verdict;
        double score;
    } cases[] = {
        {0.148, 0.0, 0.1, MatchVerdict::Rejected, 2.148},
        {0.1479, 40.0, 0.1470, MatchVerdict::Matched, 0.1470},
        {0.1, 40.01, 0.1, MatchVerdict::Rejected, 2.1},
        {0.1, 50.0, 0.0, MatchVerdict::Rejected, 2.1},
        {0.1, 10.0, 0.148, MatchVerdict::Rejected, 2.1},
        {0.00001, 0.0, 0.00001, MatchVerdict::Identical, 0.00001},
        {0.0, 3.0, 0.0, MatchVerdict::Identical, 0.0},
        {0.0000101, 0.0, 0.0000101, MatchVerdict::Matched, 0.0000101},
        {1.0, 100.0, 1.0, MatchVerdict::Rejected, 3.0},
    };
    for (const auto& c : cases) {
        const MatchDecision d = DecideMatch(c.hd, c.masked, c.nhd);
        EXPECT_EQ(d.verdict, c.verdict) << c.hd << " " << c.masked << " " << c.nhd;
        EXPECT_DOUBLE_EQ(d.score, c.score) << c.hd << " " << c.masked << " " << c.nhd;
    }
}

// Clearing the plane at 464 and setting 460 of its 920 bits masks exactly 50 %, above the 40 %
// limit. Codes at zero distance are therefore still rejected.
TEST(TemplateMatcher, HalfTheBitsMaskedRejectsEvenIdenticalCodes)
{
    Payload enrol = Blank(1);
    std::memset(enrol.data() + 464, 0, 115);
    SetFirstBits(enrol.data() + 464, 460);
    const Payload match = Blank(13);
    MatchScores scores;
    ASSERT_EQ(MatchTemplates(&scores, enrol.data(), enrol.size(), match.data(), match.size()), kTemplateOk);
    EXPECT_DOUBLE_EQ(scores.maskedPercentage, 50.0);
    EXPECT_EQ(scores.distance, 0.0);
    EXPECT_EQ(DecideMatch(scores.distance, scores.maskedPercentage, scores.normalisedDistance).verdict,
              MatchVerdict::Rejected);
}
