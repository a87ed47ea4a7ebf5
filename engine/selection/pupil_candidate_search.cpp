#include "engine/selection/pupil_candidate_search.h"

#include <algorithm>

#include "engine/selection/image_reductions.h"

namespace Corvane {

namespace {

// Levels are counted against the pixels of the half image, not of the window.
constexpr std::uint32_t kDarkShare = kHalfPixels / 100;          // 1 %
constexpr std::uint32_t kBrightShare = kHalfPixels * 5 / 100;    // 5 %
constexpr std::uint32_t kHighlightShare = kHalfPixels * 4 / 100;  // 4 %
constexpr int kFixedBrightLevel = 220;

constexpr int kDarkMargin = 5;      // growth reaches this far above the dark level
constexpr int kSmallestSide = 6;    // a region box narrower or lower than this is dropped
constexpr int kReshapedSide = 5;    // a reshaped box must keep at least this
constexpr float kSparseFill = 0.6f;
constexpr int kWideBox = 50;
constexpr int kTallBox = 51;
constexpr int kMergeMargin = 4;
constexpr int kHighlightMinSide = 3;
constexpr int kHighlightMaxSide = 60;
constexpr float kHighlightFill = 0.6f;
constexpr int kRegionEdgeMargin = 6;  // a highlight region must keep this far from the left and top
constexpr int kRegionRightLimit = 635;
constexpr int kRegionBottomLimit = 475;

std::uint32_t Pack(int x, int y) { return (static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x); }

// A region grown from one seed.
struct Growth {
    int left, top, right, bottom;
    int count;
    std::uint16_t softness;  // wraps, as the 16-bit sum it is
};

// Grows a 4-connected region from (x, y), visiting right, down, left and up. `join(value, label, softness)`
// decides whether an unlabelled pixel joins; when it does it gives the pixel's non-zero label and may add to
// the softness. The seed must be one `join` accepts. False when the stack would overflow.
template <typename Pixel, typename Label, typename Join>
bool Grow(const Pixel* image, Label* labels, int width, std::vector<std::uint32_t>& stack, int x, int y, Join join,
          Growth& g)
{
    g = Growth{x, y, x, y, 1, 0};
    const std::size_t capacity = stack.size();
    std::size_t top = 0;
    join(image[y * width + x], labels[y * width + x], g.softness);
    stack[top++] = Pack(x, y);
    static const int kDx[4] = {1, 0, -1, 0};
    static const int kDy[4] = {0, 1, 0, -1};
    while (top > 0) {
        const std::uint32_t p = stack[--top];
        const int px = static_cast<int>(p & 0xFFFFu);
        const int py = static_cast<int>(p >> 16);
        for (int k = 0; k < 4; ++k) {
            const int nx = px + kDx[k], ny = py + kDy[k];
            const std::size_t i = static_cast<std::size_t>(ny) * width + nx;
            if (labels[i] != 0 || !join(image[i], labels[i], g.softness)) continue;
            if (top == capacity) return false;
            stack[top++] = Pack(nx, ny);
            ++g.count;
            g.left = std::min(g.left, nx);
            g.right = std::max(g.right, nx);
            g.top = std::min(g.top, ny);
            g.bottom = std::max(g.bottom, ny);
        }
    }
    return true;
}

// Clears the labels of the rectangle and labels its edges 1, so that growth stays inside.
template <typename Label>
void PrepareLabels(std::vector<Label>& labels, int width, const SearchWindow& w)
{
    for (int y = w.y; y <= w.bottom; ++y) {
        Label* row = labels.data() + static_cast<std::size_t>(y) * width;
        const bool edgeRow = y == w.y || y == w.bottom;
        std::fill(row + w.x, row + w.right + 1, static_cast<Label>(edgeRow ? 1 : 0));
        row[w.x] = 1;
        row[w.right] = 1;
    }
}

// A record of a grown region's box and pixel count.
CandidateRecord RecordOf(const Growth& g)
{
    CandidateRecord r;
    r.left = g.left;
    r.top = g.top;
    r.right = g.right;
    r.bottom = g.bottom;
    r.pixelCount = g.count;
    return r;
}

SearchWindow WindowOf(int left, int top, int right, int bottom)
{
    return SearchWindow{left, top, right - left, bottom - top, right, bottom};
}

int BoxArea(const CandidateRecord& r) { return (r.right - r.left) * (r.bottom - r.top); }

// The level, counted down from 255, at which the count from the top reaches `share`; 0 when never.
int TopLevel(const std::uint32_t* histogram, std::uint32_t share)
{
    std::uint32_t sum = 0;
    for (int level = 255; level >= 0; --level) {
        sum += histogram[level];
        if (sum >= share) return level;
    }
    return 0;
}

// Each edge of `a` within `b` widened by the merge margin.
bool NestsWithin(const CandidateRecord& a, const CandidateRecord& b)
{
    const auto within = [](int v, int lo, int hi) { return v >= lo - kMergeMargin && v <= hi + kMergeMargin; };
    return within(a.left, b.left, b.right) && within(a.right, b.left, b.right) && within(a.top, b.top, b.bottom) &&
           within(a.bottom, b.top, b.bottom);
}

// Each box absorbs, in order, every later box nested with it either way (the union may absorb more).
int MergeNestedBoxes(CandidateRecord* c, int count)
{
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count;) {
            if (!NestsWithin(c[i], c[j]) && !NestsWithin(c[j], c[i])) {
                ++j;
                continue;
            }
            c[i].left = std::min(c[i].left, c[j].left);
            c[i].top = std::min(c[i].top, c[j].top);
            c[i].right = std::max(c[i].right, c[j].right);
            c[i].bottom = std::max(c[i].bottom, c[j].bottom);
            c[i].pixelCount += c[j].pixelCount;
            std::copy(c + j + 1, c + count, c + j);
            --count;
            j = i + 1;
        }
    }
    return count;
}

// Measures each box on the image; a box without a pixel at the dark level has no darkness and is dropped.
int MeasureBoxes(CandidateRecord* c, int count, const std::uint16_t* image, int darkLevel, int brightLevel)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        CandidateRecord r = c[i];
        std::uint32_t darkCount = 0, brightCount = 0;
        std::uint64_t squares = 0;
        int brightest = 0;
        for (int y = r.top; y <= r.bottom; ++y) {
            const std::uint16_t* row = image + static_cast<std::size_t>(y) * kHalfWidth;
            for (int x = r.left; x <= r.right; ++x) {
                const int v = row[x];
                if (v <= darkLevel) {
                    ++darkCount;
                    squares += static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(v);
                }
                if (v >= brightLevel) ++brightCount;
                brightest = std::max(brightest, v);
            }
        }
        if (darkCount == 0) continue;
        r.fill = static_cast<float>(darkCount) / static_cast<float>(BoxArea(r));
        r.darkness = static_cast<float>(static_cast<double>(squares) / darkCount);
        r.brightest = brightest;
        r.brightCount = static_cast<std::int32_t>(brightCount);
        c[kept++] = r;
    }
    return kept;
}

}  // namespace

// ---- pupil regions ----

CPupilRegionFinder::CPupilRegionFinder(int width, int height, bool split)
    : m_width(width),
      m_height(height),
      m_labels(static_cast<std::size_t>(width) * height, 0),
      m_stack(static_cast<std::size_t>(width - 2) * (height - 2)),
      m_columnCounts(static_cast<std::size_t>(width), 0),
      m_split(split)
{
    if (split) m_resegment = std::make_unique<CPupilRegionFinder>(width, height, false);
}

CPupilRegionFinder::~CPupilRegionFinder() = default;

void CPupilRegionFinder::SetWindow(int left, int top, int right, int bottom)
{
    m_window = WindowOf(left, top, right, bottom);
}

int CPupilRegionFinder::Search(const std::uint16_t* image, int darkLevel, int brightLevel)
{
    PrepareLabels(m_labels, m_width, m_window);
    m_count = 0;
    for (int y = m_window.y + 1; y < m_window.bottom; y += 2) {
        for (int x = m_window.x + 1; x < m_window.right - 2; x += 2) {
            const std::size_t i = static_cast<std::size_t>(y) * m_width + x;
            if (m_labels[i] != 0 || image[i] > darkLevel) continue;
            CandidateRecord region;
            if (!GrowSeed(image, x, y, darkLevel, region)) continue;
            if (m_split && !Reshape(image, region, brightLevel)) continue;
            Keep(region);
        }
    }
    return m_count;
}

bool CPupilRegionFinder::GrowSeed(const std::uint16_t* image, int x, int y, int darkLevel, CandidateRecord& region)
{
    const int limit = darkLevel + kDarkMargin;
    const auto join = [darkLevel, limit](std::uint16_t v, std::uint16_t& label, std::uint16_t& softness) {
        if (v > limit) return false;
        label = static_cast<std::uint16_t>(limit - v + 1);
        if (v > darkLevel) softness = static_cast<std::uint16_t>(softness + 2 * (limit - v));
        return true;
    };
    Growth g;
    if (!Grow(image, m_labels.data(), m_width, m_stack, x, y, join, g)) return false;  // dropped on overflow
    if (g.right - g.left < kSmallestSide || g.bottom - g.top < kSmallestSide) return false;
    region = RecordOf(g);
    region.fill = static_cast<float>(g.count) / static_cast<float>(BoxArea(region));
    region.darkness = static_cast<float>(g.softness) / static_cast<float>(g.count);
    return true;
}

// A sparse region whose box is large is narrowed to its densest columns and, unless it is a thin
// upright strip, searched again at its own 5 % level. False when nothing usable remains.
bool CPupilRegionFinder::Reshape(const std::uint16_t* image, CandidateRecord& region, int brightLevel)
{
    if (!(region.fill < kSparseFill && (region.right - region.left > kWideBox || region.bottom - region.top >= kTallBox)))
        return true;
    TrimColumns(region);
    const int w = region.right - region.left, h = region.bottom - region.top;
    if (w > h / 2 || w / 2 > h) {
        std::uint32_t histogram[256] = {};
        for (int y = region.top; y <= region.bottom; ++y)
            for (int x = region.left; x <= region.right; ++x)
                ++histogram[std::min<int>(image[static_cast<std::size_t>(y) * m_width + x], 255)];
        const double share = 0.05 * w * h;
        int level = 255;
        std::uint32_t sum = 0;
        for (int l = 0; l < 256; ++l) {
            sum += histogram[l];
            if (sum > share) {
                level = l;
                break;
            }
        }
        m_resegment->SetWindow(region.left, region.top, region.right, region.bottom);
        const int found = m_resegment->Search(image, level, brightLevel);
        if (found == 0) return false;
        const CandidateRecord* c = m_resegment->Candidates();
        int darkest = 0;
        for (int i = 1; i < found; ++i)
            if (c[i].darkness < c[darkest].darkness) darkest = i;
        region = c[darkest];
    }
    return region.right - region.left >= kReshapedSide && region.bottom - region.top >= kReshapedSide;
}

// Moves the box's side edges in to the second column on each side of the fullest column whose count of
// labelled pixels is below a third of the fullest's; a fullest column under 15 leaves the box alone.
void CPupilRegionFinder::TrimColumns(CandidateRecord& region)
{
    int peak = region.left;
    for (int x = region.left; x <= region.right; ++x) {
        int n = 0;
        for (int y = region.top; y <= region.bottom; ++y)
            if (m_labels[static_cast<std::size_t>(y) * m_width + x] != 0) ++n;
        m_columnCounts[x] = n;
        if (n > m_columnCounts[peak]) peak = x;
    }
    const float third = static_cast<float>(m_columnCounts[peak]) / 3.0f;
    if (third < 5.0f) return;
    int left = region.left, right = region.right;
    for (int x = peak - 1, seen = 0; x >= region.left; --x)
        if (static_cast<float>(m_columnCounts[x]) < third && ++seen == 2) {
            left = x;
            break;
        }
    for (int x = peak + 1, seen = 0; x <= region.right; ++x)
        if (static_cast<float>(m_columnCounts[x]) < third && ++seen == 2) {
            right = x;
            break;
        }
    region.left = left;
    region.right = right;
}

// Appends while fewer than nine are kept; then the new region replaces the worst kept one (the first of
// equal scores) when it scores lower.
void CPupilRegionFinder::Keep(const CandidateRecord& region)
{
    if (m_count < kMaxPupilCandidates) {
        m_candidates[m_count++] = region;
        return;
    }
    int worst = 0;
    for (int i = 1; i < m_count; ++i)
        if (CandidateScore(m_candidates[i]) > CandidateScore(m_candidates[worst])) worst = i;
    if (CandidateScore(region) < CandidateScore(m_candidates[worst])) m_candidates[worst] = region;
}

// ---- highlights ----

CHighlightFinder::CHighlightFinder(int width, int height)
    : m_width(width),
      m_height(height),
      m_labels(static_cast<std::size_t>(width) * height, 0),
      m_stack(static_cast<std::size_t>(width) * height)
{
}

bool CHighlightFinder::Search(const std::uint8_t* image, int left, int top, int right, int bottom, int level)
{
    m_region = WindowOf(left, top, right, bottom);
    PrepareLabels(m_labels, m_width, m_region);
    m_count = 0;
    // The label is value - level + 1 kept non-zero: with level 0 a value of 255 would wrap to "unlabelled".
    const auto join = [level](std::uint8_t v, std::uint8_t& label, std::uint16_t&) {
        if (v < level) return false;
        label = static_cast<std::uint8_t>(std::min(255, v - level + 1));
        return true;
    };
    for (int y = top + 1; y < bottom; y += 2) {
        for (int x = left + 1; x < right - 2; x += 2) {
            const std::size_t i = static_cast<std::size_t>(y) * m_width + x;
            if (m_labels[i] != 0 || image[i] < level) continue;
            Growth g;
            if (!Grow(image, m_labels.data(), m_width, m_stack, x, y, join, g)) continue;
            const int w = g.right - g.left, h = g.bottom - g.top;
            if (w < kHighlightMinSide || w > kHighlightMaxSide || h < kHighlightMinSide || h > kHighlightMaxSide)
                continue;
            const float fill = static_cast<float>(g.count) / static_cast<float>(w * h);
            if (fill < kHighlightFill) continue;
            m_records[0] = RecordOf(g);
            m_records[0].fill = fill;
            m_count = 1;
            return true;
        }
    }
    return false;
}

// ---- the candidate finder ----

CEyeCandidateFinder::CEyeCandidateFinder()
    : pupilFinder(kHalfWidth, kHalfHeight, true),
      highlightFinder(kFrameWidth, kFrameHeight),
      window{25, 25, 270, 190, 295, 215}
{
    pupilFinder.SetWindow(window.x, window.y, window.right, window.bottom);
}

int FindPupilCandidates(CEyeCandidateFinder& finder, const std::uint16_t* pairAverages, const SelectionParams& row)
{
    const SearchWindow& w = finder.window;
    std::fill(std::begin(finder.histogram), std::end(finder.histogram), 0u);
    for (int y = w.y; y < w.bottom; ++y) {
        const std::uint16_t* line = pairAverages + static_cast<std::size_t>(y) * kHalfWidth;
        for (int x = w.x; x < w.right; ++x) ++finder.histogram[std::min<int>(line[x], 255)];
    }
    int dark = 255;
    std::uint32_t sum = 0;
    for (int level = 0; level < 256; ++level) {
        sum += finder.histogram[level];
        if (sum >= kDarkShare) {
            dark = level;
            break;
        }
    }
    const int bright = row.liveness ? kFixedBrightLevel : TopLevel(finder.histogram, kBrightShare);
    finder.darkLevel = dark;
    finder.brightLevel = bright;

    CPupilRegionFinder& regions = finder.pupilFinder;
    int count = regions.Search(pairAverages, dark, bright);
    count = MergeNestedBoxes(regions.Candidates(), count);
    count = MeasureBoxes(regions.Candidates(), count, pairAverages, dark, bright);
    regions.SetCount(count);
    finder.foundCount = count;
    return count;
}

int SelectEyeCandidate(CEyeCandidateFinder& finder, const std::uint8_t* grey, const SelectionParams& row,
                       bool enrolment)
{
    const int level = row.liveness ? kFixedBrightLevel : TopLevel(finder.histogram, kHighlightShare);
    const int cap = LimitsFor(row, enrolment).pupilRadiusMax / 2;
    const CandidateRecord* c = finder.pupilFinder.Candidates();
    int passed = 0, best = -1;
    for (int i = 0; i < finder.pupilFinder.Count(); ++i) {
        const int hw = (c[i].right - c[i].left) / 2, hh = (c[i].bottom - c[i].top) / 2;
        const int cx = c[i].left + hw, cy = c[i].top + hh;
        const int rx = std::min(5 * hw, cap), ry = std::min(5 * hh, cap);
        const int left = 2 * cx - rx, top = 2 * cy - ry, right = 2 * cx + rx, bottom = 2 * cy + ry;
        if (right >= kRegionRightLimit || bottom >= kRegionBottomLimit || left < kRegionEdgeMargin ||
            top < kRegionEdgeMargin)
            continue;
        if (!finder.highlightFinder.Search(grey, left, top, right, bottom, level)) continue;
        ++passed;
        if (best < 0 || CandidateScore(c[i]) < CandidateScore(c[best])) best = i;
    }
    finder.passedCount = passed;
    if (passed == 0) {
        finder.status = kStatusNoHighlight;
        return 0;
    }
    finder.chosen = c[best];
    finder.status = kStatusSelected;
    return passed;
}

}  // namespace Corvane
