// The streaming thread's quick eye test: dark, compact pupil candidates in the 320 x 240 pair-average
// image, confirmed by a small compact highlight (the infrared light's reflection) near each in the full
// 640 x 480 grey image.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/selection/image_value.h"
#include "engine/selection/selection_table.h"

namespace Corvane {

// One candidate: its box (inclusive extreme pixels), pixel count, fill fraction and darkness, and the
// brightest value and bright-pixel count of its box.
struct CandidateRecord {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t pixelCount = 0;
    float fill = 0.0f;
    float darkness = 0.0f;
    std::int32_t brightest = 0;
    std::int32_t brightCount = 0;
};

// A search window: left (x), top (y), width, height, right, bottom (right = x + width).
using SearchWindow = ValueBox;

constexpr int kMaxPupilCandidates = 9;
constexpr int kMaxHighlightRecords = 10;

// Status word of a frame whose pupil candidate was chosen.
constexpr std::int32_t kStatusSelected = 0;
// Status word when no candidate passed the highlight test.
constexpr std::int32_t kStatusNoHighlight = -1000;

// The ranking of candidates: lower is a better pupil.
inline float CandidateScore(const CandidateRecord& c) { return (1.1f - c.fill) * c.darkness; }

// Grows dark regions of a 16-bit image inside a window, keeping at most nine. Its label images, stack
// and column table are made at construction; a search allocates nothing.
class CPupilRegionFinder {
public:
    // `split`: elongated, sparse regions are trimmed and searched again at their own level.
    CPupilRegionFinder(int width, int height, bool split);
    ~CPupilRegionFinder();
    CPupilRegionFinder(const CPupilRegionFinder&) = delete;
    CPupilRegionFinder& operator=(const CPupilRegionFinder&) = delete;

    // Sets the window (its edges are labelled, so no region grows onto or past them). Precondition: the
    // window lies inside the image.
    void SetWindow(int left, int top, int right, int bottom);

    // Grows every seed no brighter than `darkLevel` into the pixels no brighter than darkLevel + 5, drops
    // small regions, reshapes sparse elongated ones (with the split switch) and keeps the nine with the
    // lowest CandidateScore. Returns the number kept (Candidates()).
    int Search(const std::uint16_t* image, int darkLevel, int brightLevel);

    const CandidateRecord* Candidates() const { return m_candidates; }
    CandidateRecord* Candidates() { return m_candidates; }
    int Count() const { return m_count; }
    void SetCount(int count) { m_count = count; }
    const SearchWindow& Window() const { return m_window; }

private:
    bool GrowSeed(const std::uint16_t* image, int x, int y, int darkLevel, CandidateRecord& region);
    bool Reshape(const std::uint16_t* image, CandidateRecord& region, int brightLevel);
    void TrimColumns(CandidateRecord& region);
    void Keep(const CandidateRecord& region);

    int m_width;
    int m_height;
    SearchWindow m_window;
    std::vector<std::uint16_t> m_labels;
    std::vector<std::uint16_t> m_border;
    CandidateRecord m_candidates[kMaxPupilCandidates];
    int m_count = 0;
    std::vector<std::uint32_t> m_stack;  // packed (y << 16 | x)
    std::vector<std::int32_t> m_columnCounts;
    bool m_split;
    std::unique_ptr<CPupilRegionFinder> m_resegment;  // the fresh finder of a re-segmentation
};

// Grows bright regions of the 640 x 480 grey image inside a candidate's region and stops at the first
// small compact one.
class CHighlightFinder {
public:
    CHighlightFinder(int width, int height);

    // True when a region of pixels at least as bright as `level`, 3 to 60 wide and high and filling at
    // least 0.6 of its box, grows inside (left, top)-(right, bottom), whose edges are labelled.
    // Precondition: the region lies inside the image.
    bool Search(const std::uint8_t* image, int left, int top, int right, int bottom, int level);

    int Count() const { return m_count; }
    const CandidateRecord& First() const { return m_records[0]; }

private:
    int m_width;
    int m_height;
    SearchWindow m_region;
    std::vector<std::uint8_t> m_labels;
    CandidateRecord m_records[kMaxHighlightRecords];
    int m_count = 0;
    std::vector<std::uint32_t> m_stack;
};

// The candidate finder of one eye context.
struct CEyeCandidateFinder {
    CEyeCandidateFinder();

    std::uint32_t histogram[256] = {};
    CPupilRegionFinder pupilFinder;
    CHighlightFinder highlightFinder;
    SearchWindow window;  // 25, 25, 270, 190, 295, 215
    CandidateRecord chosen;
    std::int32_t passedCount = 0;
    std::int32_t foundCount = 0;
    std::int32_t status = 0;
    std::int32_t darkLevel = 0;
    std::int32_t brightLevel = 0;
};

// Searches the 320 x 240 pair-average image for pupil candidates (dark level: the 1 % level of the
// window's histogram; bright level 220 with the row's liveness flag, else the 5 % top level), merges
// nearly nested boxes and measures each kept box. A box holding no pixel at the dark level is dropped.
// Returns the number kept (0 to 9).
int FindPupilCandidates(CEyeCandidateFinder& finder, const std::uint16_t* pairAverages, const SelectionParams& row);

// Tests each candidate for a highlight in the 640 x 480 grey image and chooses, among those that pass,
// the one with the lowest CandidateScore (the first on ties). Sets the status to 0, or to
// kStatusNoHighlight when none passed (the chosen record is then left as it was). Returns the number
// that passed.
int SelectEyeCandidate(CEyeCandidateFinder& finder, const std::uint8_t* grey, const SelectionParams& row,
                       bool enrolment);

}  // namespace Corvane
