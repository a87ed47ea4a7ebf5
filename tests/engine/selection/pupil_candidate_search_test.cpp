// Pupil candidates in the pair-average image and their highlight test in the full frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/selection/pupil_candidate_search.h"
#include "engine/selection/selection_table.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace PupilCandidateSearchTests {

using namespace Corvane;

namespace {

// A grey picture of w x h pixels of a given type, with drawing of discs and rectangles.
template <typename T>
struct Picture {
    int width;
    int height;
    std::vector<T> pixels;

    Picture(int w, int h, int fill) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, static_cast<T>(fill)) {}

    void Disc(double cx, double cy, double r, int v)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) At(x, y) = static_cast<T>(v);
    }
    void Ring(double cx, double cy, double inner, double outer, int v)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= outer * outer && d2 >= inner * inner) At(x, y) = static_cast<T>(v);
            }
    }
    // Inclusive corners.
    void Rect(int x0, int y0, int x1, int y1, int v)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) At(x, y) = static_cast<T>(v);
    }
    T& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using Frame = Picture<std::uint8_t>;
using Half = Picture<std::uint16_t>;

// Mean of each 2 x 2 block, truncated (the down-sampler's pair averages).
Half PairAverages(const Frame& f)
{
    Half half(f.width / 2, f.height / 2, 0);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x) {
            const int s = f.pixels[(2 * y) * f.width + 2 * x] + f.pixels[(2 * y) * f.width + 2 * x + 1] +
                          f.pixels[(2 * y + 1) * f.width + 2 * x] + f.pixels[(2 * y + 1) * f.width + 2 * x + 1];
            half.At(x, y) = static_cast<std::uint16_t>(s >> 2);
        }
    return half;
}

const SelectionParams& Mode(int code) { return *FindSelectionParams(code); }

struct Outcome {
    int found;
    int passed;
    std::int32_t status;
    CandidateRecord chosen;
};

Outcome Evaluate(const Frame& frame, int mode = 6, bool enrolment = true)
{
    static CEyeCandidateFinder finder;  // reused between searches, as in the engine
    const Half half = PairAverages(frame);
    Outcome o{};
    o.found = FindPupilCandidates(finder, half.pixels.data(), Mode(mode));
    o.passed = o.found > 0 ? SelectEyeCandidate(finder, frame.pixels.data(), Mode(mode), enrolment) : 0;
    o.status = o.found > 0 ? finder.status : kStatusNoHighlight;
    o.chosen = finder.chosen;
    return o;
}

// A pupil of radius 45 and grey 25 at (cx, cy) on grey 120, with an optional highlight.
Frame PupilFrame(double cx = 320, double cy = 240)
{
    Frame f(640, 480, 120);
    f.Disc(cx, cy, 45, 25);
    return f;
}

}  // namespace

TEST(PupilCandidates, SingleBlobCases)
{
    struct Case {
        const char* name;
        double glintRadius;  // 0: none
        int glintGrey;
        bool ring;  // a thin bright ring instead of a disc
        int mode;
        bool passes;
    };
    const Case cases[] = {
        {"glint 255 r5", 5, 255, false, 6, true},
        {"no glint", 0, 0, false, 6, false},
        {"glint 219 with the fixed level", 5, 219, false, 6, false},
        {"glint 220", 5, 220, false, 6, true},
        {"glint r32: box over 60", 32, 255, false, 7, false},
        {"thin ring: fill below 0.6", 14, 255, true, 6, false},
        {"glint 200 with histogram levels", 5, 200, false, 0x800068, true},
        {"glint 200 with the fixed level", 5, 200, false, 0x800066, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f = PupilFrame();
        if (c.ring)
            f.Ring(332, 228, c.glintRadius - 1.5, c.glintRadius, c.glintGrey);
        else if (c.glintRadius > 0)
            f.Disc(332, 228, c.glintRadius, c.glintGrey);
        const Outcome o = Evaluate(f, c.mode);
        ASSERT_EQ(o.found, 1);
        EXPECT_EQ(o.passed, c.passes ? 1 : 0);
        EXPECT_EQ(o.status, c.passes ? 0 : kStatusNoHighlight);
        if (c.passes) {
            // The box in half-size pixels: the pupil spans 275..365 x 195..285 at full size.
            EXPECT_NEAR(o.chosen.left, 138, 1);
            EXPECT_NEAR(o.chosen.right, 182, 1);
            EXPECT_NEAR(o.chosen.top, 98, 1);
            EXPECT_NEAR(o.chosen.bottom, 142, 1);
            EXPECT_GT(o.chosen.fill, 0.6f);
        }
    }
}

TEST(PupilCandidates, RegionsNearTheFrameEdgesAreRefused)
{
    // A candidate's highlight region (its centre doubled, +- min(5 half-sides, 45) in mode 6) must end
    // left of column 635 and above row 475 and begin at column and row 6 or later. The search window keeps
    // the engine's own candidates clear of that, so the records are set here.
    Frame flat(640, 480, 120);
    CEyeCandidateFinder finder;
    const Half half = PairAverages(flat);
    FindPupilCandidates(finder, half.pixels.data(), Mode(6));
    struct Case {
        int left, top, right, bottom;  // half-size box
        bool passes;
    };
    const Case cases[] = {
        {140, 90, 160, 110, true},   // region 255..345 x 155..245
        {285, 90, 305, 110, false},  // right edge 590 + 45 = 635
        {284, 90, 304, 110, true},   // 633
        {140, 205, 160, 225, false}, // bottom edge 430 + 45 = 475
        {140, 204, 160, 224, true},  // 473
        {3, 90, 7, 110, false},      // left edge 10 - 10 = 0
        {6, 90, 10, 110, true},      // 6
        {140, 3, 160, 7, false},     // top edge 0
        {140, 6, 160, 10, true},     // 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "," << c.top);
        CandidateRecord r;
        r.left = c.left;
        r.top = c.top;
        r.right = c.right;
        r.bottom = c.bottom;
        r.fill = 0.8f;
        finder.pupilFinder.Candidates()[0] = r;
        finder.pupilFinder.SetCount(1);
        // A highlight at the region's centre, so only the placement decides.
        Frame g(640, 480, 120);
        g.Disc(2 * (c.left + (c.right - c.left) / 2), 2 * (c.top + (c.bottom - c.top) / 2), 3, 255);
        EXPECT_EQ(SelectEyeCandidate(finder, g.pixels.data(), Mode(6), true), c.passes ? 1 : 0);
    }
}

TEST(PupilCandidates, BoxesNarrowerThanSixAreDropped)
{
    // Enough pixels at grey 10 for the dark level to be 10, then a test bar of 5 or 6 pixels' span.
    for (int span : {5, 6}) {
        SCOPED_TRACE(span);
        Half h(320, 240, 120);
        h.Rect(40, 40, 69, 69, 10);  // 900 pixels
        h.Rect(150, 100, 150 + span, 130, 10);
        CEyeCandidateFinder finder;
        EXPECT_EQ(FindPupilCandidates(finder, h.pixels.data(), Mode(6)), span == 6 ? 2 : 1);
        EXPECT_EQ(finder.darkLevel, 10);
    }
}

TEST(PupilCandidates, AtMostNineKeptDroppingTheWorstScore)
{
    // Ten discs of radius 7 at grey 10 (fill about 0.76); disc k has 3k soft pixels at grey 11 (softness 8
    // each), so its darkness and score grow with k. Disc 9 (the softest) is third in seed order and is
    // dropped when the tenth arrives.
    Half h(320, 240, 120);
    const int order[10] = {0, 1, 9, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) {
        const int x = 50 + (i % 5) * 40, y = 60 + (i / 5) * 60;
        h.Disc(x, y, 7, 10);
        for (int k = 0; k < order[i] * 3; ++k) h.At(x - 6 + k % 13, y - 1 + k / 13) = 11;
    }
    CEyeCandidateFinder finder;
    ASSERT_EQ(FindPupilCandidates(finder, h.pixels.data(), Mode(6)), 9);
    for (int i = 0; i < 9; ++i) {
        const CandidateRecord& c = finder.pupilFinder.Candidates()[i];
        EXPECT_FALSE(c.left == 130 - 7 && c.top == 60 - 7) << "the softest disc was kept";
    }
}

TEST(PupilCandidates, GrowthStopsAtTheWindowEdges)
{
    Half h(320, 240, 120);
    h.Disc(30, 120, 20, 10);   // reaches x 10..50 across the left edge at 25
    h.Disc(160, 212, 20, 10);  // across the bottom edge at 215
    h.Disc(292, 60, 15, 10);   // across the right edge at 295
    CEyeCandidateFinder finder;
    const int n = FindPupilCandidates(finder, h.pixels.data(), Mode(6));
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; ++i) {
        const CandidateRecord& c = finder.pupilFinder.Candidates()[i];
        EXPECT_GE(c.left, 26);
        EXPECT_GE(c.top, 26);
        EXPECT_LE(c.right, 294);
        EXPECT_LE(c.bottom, 214);
    }
}

TEST(PupilCandidates, NestedBoxesMergeIntoTheirUnion)
{
    // A hollow square frame and a separate block inside it: the block's box lies within the frame's.
    Half h(320, 240, 120);
    h.Rect(100, 80, 139, 119, 10);
    h.Rect(103, 83, 136, 116, 120);
    h.Rect(115, 95, 124, 104, 10);
    h.Rect(200, 150, 229, 179, 10);  // elsewhere, and far enough away to stay apart
    CEyeCandidateFinder finder;
    ASSERT_EQ(FindPupilCandidates(finder, h.pixels.data(), Mode(6)), 2);
    const CandidateRecord& merged = finder.pupilFinder.Candidates()[0];
    EXPECT_EQ(merged.left, 100);
    EXPECT_EQ(merged.top, 80);
    EXPECT_EQ(merged.right, 139);
    EXPECT_EQ(merged.bottom, 119);
    // Measured after merging: the dark pixels of the frame and of the block over the box.
    const int dark = 40 * 40 - 34 * 34 + 100;
    EXPECT_FLOAT_EQ(merged.fill, static_cast<float>(dark) / (39 * 39));
    EXPECT_FLOAT_EQ(merged.darkness, 100.0f);
}

TEST(PupilCandidates, PupilJoinedToALashStreakIsTrimmedAndStillChosen)
{
    Frame f = PupilFrame();
    f.Rect(360, 238, 500, 241, 25);  // a dark streak from the pupil's right edge, 70 half-size pixels long
    f.Disc(332, 228, 5, 255);
    const Outcome o = Evaluate(f);
    ASSERT_GE(o.found, 1);
    ASSERT_EQ(o.passed, 1);
    EXPECT_NEAR(o.chosen.left, 139, 2);
    EXPECT_NEAR(o.chosen.right, 181, 3);
    EXPECT_NEAR(o.chosen.top, 99, 2);
    EXPECT_NEAR(o.chosen.bottom, 141, 2);
}

TEST(PupilCandidates, ABoxWithoutDarkPixelsIsDroppedNotDividedByZero)
{
    // A block at grey 5 sets the dark level to 5. A second region at grey 9 grows only from its one seed
    // at grey 5 at the far end of a line; trimming cuts the seed off and the re-search finds the block at
    // grey 9, which holds no pixel at the dark level.
    Half h(320, 240, 120);
    h.Rect(40, 40, 69, 69, 5);
    h.Rect(120, 120, 140, 139, 9);
    h.Rect(141, 130, 210, 131, 9);
    h.At(210, 130) = 5;  // x and y even: a seed position
    CEyeCandidateFinder finder;
    ASSERT_EQ(FindPupilCandidates(finder, h.pixels.data(), Mode(6)), 1);
    EXPECT_EQ(finder.darkLevel, 5);
    const CandidateRecord& c = finder.pupilFinder.Candidates()[0];
    EXPECT_EQ(c.left, 40);
    EXPECT_TRUE(std::isfinite(c.darkness));
}

}  // namespace PupilCandidateSearchTests
