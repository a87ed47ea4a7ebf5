// Steps and entry checks of the pupil localisation, on small hand-made images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/fits.h"
#include "imaging/math_constants.h"
#include "segmentation/pupil_candidates.h"
#include "segmentation/pupil_search.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace PupilSearchTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// Uniform grey image of w x h, the background every hand-made case starts from.
vigra::BImage Field(int w, int h, int grey) { return vigra::BImage(w, h, vigra::UInt8(grey)); }

// Paints every pixel whose integer coordinates lie within r of (cx, cy); the whole image is
// scanned, so a disc that crosses the border is simply clipped.
void Disc(vigra::BImage& image, double cx, double cy, double r, int grey)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::hypot(x - cx, y - cy) <= r) image(x, y) = static_cast<vigra::UInt8>(grey);
}

// Wraps the image's data pointer and size in the view the search entry points take.
CImageView ViewOf(const vigra::BImage& image) { return CImageView(image.data(), image.width(), image.height()); }

// Reduces a candidate's traced points to centre and radius through the ellipse fit, so tests
// compare candidates by circle rather than by point lists.
CCircleRecord CircleOf(const CPointArray& points)
{
    CCircleRecord c;
    FitEllipseToPoints(c, points.points);
    return c;
}

// Same settings the whole-image search uses: edge map A is turned off only for scale-4 presets,
// and the caller's pupil radius limit replaces the preset's.
CPupilSearchSettings SettingsFor(EPresetSlot slot, double maxPupilRadius)
{
    CPupilSearchSettings s;
    s.preset = SegmentationPreset(slot);
    s.useEdgeMapA = s.preset.scale != 4;
    s.preset.maxPupilRadius = maxPupilRadius;
    return s;
}

// A small synthetic eye to place in a packed buffer.
GreyImage SmallEye(int side, double pupilRadius, double irisRadius)
{
    // Highlights are cleared so the pupil is the only dark disc; side / 2.0 centres it on a half
    // pixel when the side is odd.
    SyntheticEyeParams p;
    p.width = p.height = side;
    p.eyeX = p.eyeY = side / 2.0;
    p.pupilRadius = pupilRadius;
    p.irisRadius = irisRadius;
    p.highlights.clear();
    return MakeSyntheticEye(p);
}

}  // namespace

TEST(ScaleToTargetSize, KeepsTheAspectRatio)
{
    // Each case: source size, target size, expected scale and output size; the output keeps the
    // source's aspect ratio, so one side can land a pixel above the target.
    const struct { int w, h, tw, th; double scale; int nw, nh; } cases[] = {
        {640, 480, 320, 240, 2.0, 320, 240},
        {641, 480, 320, 240, 2.0, 321, 240},  // 480 mod 240 < 641 mod 320: the height decides
        {640, 481, 320, 240, 2.0, 320, 241},  // the width decides: Round(320 / (640 / 481)) = Round(240.5)
        {640, 480, 160, 120, 4.0, 160, 120},
    };
    for (const auto& c : cases) {
        // Every pixel is 90, so whatever resampling is used the centre of the output must still
        // read 90.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(c.w) * c.h, 90);
        vigra::BImage destination;
        double scale = 0;
        const CImageView out = ScaleToTargetSize(c.tw, c.th, scale, destination, CImageView(pixels.data(), c.w, c.h));
        EXPECT_EQ(scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(out.width, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(out.height, c.nh) << c.w << "x" << c.h;
        // When scaling happens the returned view points into the destination image, not the
        // source.
        EXPECT_EQ(out.pixels, destination.data());
        EXPECT_EQ(destination(out.width / 2, out.height / 2), 90);
    }
    std::vector<unsigned char> pixels(40 * 30, 1);
    vigra::BImage destination;
    double scale = 0;
    const CImageView same = ScaleToTargetSize(40, 30, scale, destination, CImageView(pixels.data(), 40, 30));
    EXPECT_EQ(same.pixels, pixels.data());  // nothing to do: the source itself
    EXPECT_EQ(scale, 1.0);
    // A zero target side is refused with the segmentation error rather than dividing by it.
    EXPECT_THROW(ScaleToTargetSize(0, 30, scale, destination, CImageView(pixels.data(), 40, 30)),
                 Segmentation::CSegmentationError);
}

TEST(PupilSearchSteps, DarkThresholdClampsAndRaises)
{
    const CSegmentationPreset c = SegmentationPreset(EPresetSlot::C);
    // Worked first case: Round(40 + 160 * 0.3 * (1 - 40/255)) = Round(80.47) = 80, below 40 + 43,
    // so it is raised to 83; the second case computes 65 and is lifted to the lower clamp 67.
    const struct { int mn, mx; double t; } cases[] = {
        {40, 200, 83},   // raised to mn + offset
        {10, 200, 67},   // lower clamp
        {120, 250, 125}, // upper clamp
        {5, 255, 79},    // Round(5 + 250 * 0.3 * (1 - 5/255)) = Round(78.53), above 5 + 43
    };
    for (const auto& k : cases) EXPECT_EQ(DarkThreshold(c, k.mn, k.mx), k.t) << k.mn << "," << k.mx;
}

TEST(PupilSearchSteps, EdgeLevels)
{
    CPupilSearchSettings s;
    // Each level is ratio times the mean of the mid-range pixels, capped at 255 and rounded half
    // up.
    s.preset.levelRatios = {2.0, 1.75, 1.5, 0.5, 0.25};
    const vigra::BImage strong = Field(10, 10, 200);
    // Mean 200: 400, 350 and 300 cap at 255, then 100 and 50; the second variant drops repeated
    // levels, so the three 255s become one.
    EXPECT_EQ(ComputeEdgeLevels(s, strong), (std::vector<std::uint8_t>{255, 255, 255, 100, 50}));
    EXPECT_EQ(ComputeEdgeLevels2(s, strong), (std::vector<std::uint8_t>{255, 100, 50}));
    // Only pixels in [5, 245] count towards the mean; none there gives mean 0 and every level 0.
    vigra::BImage mixed = Field(10, 10, 0);
    mixed(1, 1) = 250;
    mixed(2, 2) = 4;
    // Only 250, 4 and 0 are present, none in [5, 245], so the mean is 0 and the second variant
    // collapses the five zeros into one.
    EXPECT_EQ(ComputeEdgeLevels(s, mixed), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ComputeEdgeLevels2(s, mixed), (std::vector<std::uint8_t>{0}));
    mixed(3, 3) = 5;
    mixed(4, 4) = 245;  // mean 125
    // Mean (5 + 245) / 2 = 125: 250, 218.75, 187.5, 62.5, 31.25 round to 250, 219, 188, 63, 31.
    EXPECT_EQ(ComputeEdgeLevels(s, mixed), (std::vector<std::uint8_t>{250, 219, 188, 63, 31}));
}

TEST(PupilSearchSteps, MaskCoverageSkipsSparseAndCrowdedLevels)
{
    CPupilSearchSettings s;
    s.preset.minContourPoints = 30;
    vigra::BImage edges = Field(30, 30, 0);  // area 900; more than 900 - 300 = 600 set pixels is too many
    auto setFirst = [&](int n) {
        // Pixels are set in row order, the first n at 200 (above level 100) and the rest at 10, so
        // n is exactly the edge count.
        for (int i = 0; i < 900; ++i) edges(i % 30, i / 30) = i < n ? 200 : 10;
    };
    vigra::BImage map;
    // Both bounds are inclusive: 30 and 600 set pixels pass, 29 and 601 are refused with -1.
    const struct { int set; int result; } cases[] = {{29, -1}, {30, 0}, {600, 0}, {601, -1}};
    for (const auto& c : cases) {
        setFirst(c.set);
        EXPECT_EQ(CheckMaskCoverage(s, map, edges, 100), c.result) << c.set;
        // The map is written even for refused counts: (0, 0) is always among the set pixels and
        // (29, 29) never is.
        EXPECT_EQ(map(0, 0), 1);
        EXPECT_EQ(map(29, 29), 0);
    }
}

TEST(PupilSearchSteps, CoverageBandsByRadius)
{
    // Preset C: band limits 13, 22, 32, 50; coverage must exceed 175, 149, (at least) 141, 125, 109.
    const struct { int r, coverage; bool accepted; } cases[] = {
        {10, 175, false}, {10, 180, true},  {13, 149, false}, {13, 150, true},
        {21, 149, false}, {22, 141, true},  {22, 140, false}, {31, 141, true},
        {32, 125, false}, {32, 130, true},  {50, 109, false}, {50, 110, true},
    };
    for (const auto& c : cases) {
        vigra::BImage image = Field(160, 160, 150);
        // The dark disc is drawn with radius r + 0.5 so the integer candidate circle of radius r
        // lies inside it.
        Disc(image, 80, 80, c.r + 0.5, 20);
        vigra::BImage bright;
        BuildBrightMask(bright, image, 20, 150);
        CPupilSearchSettings s = SettingsFor(EPresetSlot::C, 102);
        // Starts at -1 so an accepted candidate visibly writes its darkness; the expected 20 is
        // the disc's grey.
        double q = -1;
        EXPECT_EQ(CheckCandidateLimits(s, image, bright, CIntCircle{80, 80, c.r}, 67, c.coverage, q), c.accepted)
            << "r " << c.r << " coverage " << c.coverage;
        if (c.accepted) {
            EXPECT_EQ(q, 20.0);
        }
    }
}

TEST(PupilSearchSteps, CandidateRegionDarknessAndBrightShare)
{
    vigra::BImage image = Field(60, 60, 20);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) image(x, y) = static_cast<vigra::UInt8>(x < 30 ? 20 + (x + y) % 3 : 200);
    vigra::BImage bright;
    BuildBrightMask(bright, image, 20, 200);
    CPupilSearchSettings s = SettingsFor(EPresetSlot::C, 102);
    const CCandidateRegionStats half = MeasureCandidateRegion(s, image, bright, CIntCircle{30, 30, 10});
    EXPECT_NEAR(half.brightPercent, 50.0, 4.0);
    EXPECT_NEAR(half.mean, 21.0, 0.2);
    // The three greys occur equally often: mean 21, population deviation sqrt((1 + 0 + 1) / 3).
    EXPECT_NEAR(half.deviation, std::sqrt(2.0 / 3.0), 0.05);
    // The settings record keeps a disc image sized to the searched image as working storage.
    EXPECT_EQ(s.discImage.size(), image.size());

    // A disc without a dark pixel is refused whatever its coverage.
    const CCandidateRegionStats allBright = MeasureCandidateRegion(s, image, bright, CIntCircle{45, 30, 8});
    EXPECT_EQ(allBright.darkPixels, 0);
    EXPECT_EQ(allBright.brightPercent, 100.0);
    double q = 0;
    // A coverage of 360 exceeds every band minimum, so the refusal comes from the missing dark
    // pixels alone.
    EXPECT_FALSE(CheckCandidateLimits(s, image, bright, CIntCircle{45, 30, 8}, 125, 360, q));
}

TEST(PupilSearchSteps, MergingIsInclusiveAndKeepsTheTracedShapes)
{
    CPointArray ring;
    // 90 points every 4 degrees on a radius-30 circle around (100, 100); both traced shapes carry
    // this same ring.
    for (int i = 0; i < 90; ++i)
        ring.points.push_back({100 + 30 * std::cos(i * 4 * kPi / 180), 100 + 30 * std::sin(i * 4 * kPi / 180)});
    const CPupilSearchSettings s = SettingsFor(EPresetSlot::C, 102);  // tolerance 20
    for (const double dx : {20.0, 20.5}) {
        const std::vector<CBoundaryShape> traced = {CBoundaryShape(CCircleRecord{90, 100, 30}, ring),
                                                    CBoundaryShape(CCircleRecord{90 + dx, 100, 30}, ring)};
        const std::vector<CBoundaryShape> out = MergeCircleCandidates(s, traced);
        // Centres exactly the tolerance apart merge, 0.5 px further do not: merging appends a new
        // shape after the unchanged traced ones.
        ASSERT_EQ(out.size(), dx == 20.0 ? 3u : 2u) << dx;
        EXPECT_EQ(out[0].circle.x, 90.0);
        EXPECT_EQ(out[1].circle.x, 90.0 + dx);
        if (dx == 20.0) {
            EXPECT_NEAR(out[2].circle.x, 100.0, 1e-6);
            EXPECT_NEAR(out[2].circle.r, 30.0, 1e-6);
            // The merged shape pools both shapes' points, 2 x 90, and its circle is the fit of
            // those points.
            EXPECT_EQ(out[2].points.size(), 180u);
        }
    }
}

TEST(LocatePupilByThreshold, DarkerDiscRanksFirst)
{
    vigra::BImage image = Field(200, 120, 150);
    // Two equal discs, grey 45 on the left and grey 20 on the right, on a background of 150.
    Disc(image, 50, 60, 20, 45);
    Disc(image, 150, 60, 20, 20);
    for (const bool second : {false, true}) {
        CPupilSearchSettings s = SettingsFor(EPresetSlot::C, 102);
        std::vector<CPointArray> candidates;
        if (second)
            LocatePupilByThreshold2(s, candidates, image);
        else
            LocatePupilByThreshold(s, candidates, image);
        ASSERT_FALSE(candidates.empty());
        // Both threshold variants rank the darker disc first while still listing the grey one.
        EXPECT_NEAR(CircleOf(candidates.front()).x, 150.0, 1.0) << second;
        bool greyDiscListed = false;
        for (const CPointArray& c : candidates) greyDiscListed |= std::fabs(CircleOf(c).x - 50.0) < 1.0;
        EXPECT_TRUE(greyDiscListed);
    }
    // A uniform image has no candidate.
    CPupilSearchSettings s = SettingsFor(EPresetSlot::C, 102);
    std::vector<CPointArray> none;
    LocatePupilByThreshold(s, none, Field(80, 60, 90));
    EXPECT_TRUE(none.empty());
}

TEST(SegmentWithMinimumSize, RefusesSmallImagesAndCropsTheCentre)
{
    const vigra::BImage small = Field(150, 300, 100);
    CCameraDescriptor d;
    d.preset = SegmentationPreset(EPresetSlot::C);
    std::vector<CPointArray> candidates;
    try {
        SegmentWithMinimumSize(d, candidates, ViewOf(small));
        FAIL() << "no error";
    } catch (const Segmentation::CSegmentationError& e) {
        EXPECT_STREQ(e.what(), "Image size of (150, 300) does not meet minimum size requirement of 160 in both directions");
    }

    // 219 x 300: the crop side becomes 219 and the crop starts at (0, 40); points return in image coordinates.
    vigra::BImage image = Field(219, 300, 150);
    Disc(image, 100, 150, 25, 20);
    // Spans y 5 to 35, wholly above row 40, so no candidate may lie there.
    Disc(image, 100, 20, 15, 10);  // above the crop: never seen
    SegmentWithMinimumSize(d, candidates, ViewOf(image));
    ASSERT_FALSE(candidates.empty());
    const CCircleRecord best = CircleOf(candidates.front());
    EXPECT_NEAR(best.x, 100, 1.0);
    EXPECT_NEAR(best.y, 150, 1.0);
    EXPECT_NEAR(best.r, 25, 1.0);
    // Every candidate is reported in full-image coordinates, below the crop's top edge.
    for (const CPointArray& c : candidates) EXPECT_GT(CircleOf(c).y, 40.0);
}

TEST(SearchPupilInRoi, RefusesBadRegionsBeforeReadingPixels)
{
    const vigra::BImage image = Field(64, 48, 100);
    const struct { int x0, y0, x1, y1; } bad[] = {
        {0, 0, 65, 48}, {0, 0, 64, 49}, {30, 30, 10, 40}, {30, 30, 40, 10}, {100, 100, 50, 50},
    };
    for (const auto& r : bad) {
        CRoiDescriptor d(r.x0, r.y0, r.x1, r.y1);
        d.preset = SegmentationPreset(EPresetSlot::A);
        std::vector<CPointArray> candidates;
        EXPECT_THROW(SearchPupilInRoi(d, candidates, ViewOf(image)), Segmentation::CSegmentationError)
            << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        d.kind = kSearchPackedEyeCheck;  // the packed layout is refused the same way
        EXPECT_THROW(SearchPupilInRoi(d, candidates, ViewOf(image)), Segmentation::CSegmentationError);
    }
    // A region smaller than the preset's scale has nothing to search (and no division by zero).
    CRoiDescriptor tiny(10, 10, 13, 13);
    tiny.preset = SegmentationPreset(EPresetSlot::A);
    tiny.maxPupilRadiusFull = 80;
    std::vector<CPointArray> candidates;
    EXPECT_NO_THROW(SearchPupilInRoi(tiny, candidates, ViewOf(image)));
    EXPECT_TRUE(candidates.empty());
    // A preset without a scale is refused.
    CRoiDescriptor noScale(0, 0, 64, 48);
    // The descriptor keeps its default preset, whose scale is refused.
    EXPECT_THROW(SearchPupilInRoi(noScale, candidates, ViewOf(image)), Segmentation::CSegmentationError);
}

// The eye check's buffer: a 640 x 480 frame, the region (100, 50)-(300, 250) row by row, then the region
// at half and at quarter size. A pupil is drawn only into the copy the preset must read.
TEST(SearchPupilInRoi, PackedRegionCopiesAreReadWhereTheyLie)
{
    const int x0 = 100, y0 = 50, w = 200, h = 200;
    const struct { EPresetSlot slot; int copy; int side; double pupil, iris; } cases[] = {
        {EPresetSlot::D, 0, 200, 30, 80},  // the region itself
        {EPresetSlot::B, 1, 100, 15, 40},  // half size
        {EPresetSlot::A, 2, 50, 9, 22},    // quarter size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        // Start of each copy: after the frame, after the full region, and after the half-size
        // copy.
        const std::size_t offsets[] = {640 * 480, 640 * 480 + w * h, 640 * 480 + w * h + (w / 2) * (h / 2)};
        // Filled with flat grey 120, so only the copy receiving the eye has anything to find.
        std::vector<unsigned char> buffer(640 * 480 + w * h + (w / 2) * (h / 2) + (w / 4) * (h / 4), 120);
        const GreyImage eye = SmallEye(c.side, c.pupil, c.iris);
        std::memcpy(buffer.data() + offsets[c.copy], eye.pixels.data(), eye.pixels.size());

        CRoiDescriptor d(x0, y0, x0 + w, y0 + h);
        d.preset = SegmentationPreset(c.slot);
        d.maxPupilRadiusFull = 100;
        d.kind = kSearchPackedEyeCheck;
        std::vector<CPointArray> candidates;
        // The fourth argument is the buffer's byte count, which the packed search checks against
        // the copy it reads.
        SearchPupilInRoi(d, candidates, CImageView(buffer.data(), 640, 480, buffer.size()));
        ASSERT_FALSE(candidates.empty());
        const double scale = 200.0 / c.side;
        const CCircleRecord best = CircleOf(candidates.front());
        // Eye centre in copy pixels, scaled back, plus the region origin, less the cell offset;
        // quarter size: 100 + 25 * 4 - 1.5 = 198.5, tolerance 5.
        EXPECT_NEAR(best.x, x0 + c.side / 2.0 * scale - (scale - 1) / 2, scale + 1);
        EXPECT_NEAR(best.y, y0 + c.side / 2.0 * scale - (scale - 1) / 2, scale + 1);
        EXPECT_NEAR(best.r, c.pupil * scale, scale + 1);

        // Without the copies after the frame the search refuses instead of reading past the buffer.
        const std::size_t needed = offsets[c.copy] + static_cast<std::size_t>(c.side) * c.side;
        std::vector<CPointArray> none;
        EXPECT_THROW(SearchPupilInRoi(d, none, CImageView(buffer.data(), 640, 480, needed - 1)),
                     Segmentation::CSegmentationError);
        EXPECT_NO_THROW(SearchPupilInRoi(d, none, CImageView(buffer.data(), 640, 480, needed)));
    }
}

TEST(SearchPupilScaled, PackedWholeImageNeedsItsCopies)
{
    std::vector<unsigned char> frame(640 * 480, 100);
    CPupilSearchSettings s = SettingsFor(EPresetSlot::A, 20);
    s.kind = kSearchPackedEyeCheck;
    std::vector<CPointArray> candidates;
    // A buffer holding only the frame lacks the packed copies, so both search variants refuse it.
    EXPECT_THROW(SearchPupilScaledB(s, candidates, CImageView(frame.data(), 640, 480)), Segmentation::CSegmentationError);
    EXPECT_THROW(SearchPupilScaledA(s, candidates, CImageView(frame.data(), 640, 480)), Segmentation::CSegmentationError);
    s.preset.scale = 3;  // no copy of that size: nothing to search
    EXPECT_NO_THROW(SearchPupilScaledB(s, candidates, CImageView(frame.data(), 640, 480)));
    EXPECT_TRUE(candidates.empty());
    s.preset.scale = 0;
    // A scale of 0 is refused rather than used as a divisor.
    EXPECT_THROW(SearchPupilScaledB(s, candidates, CImageView(frame.data(), 640, 480)), Segmentation::CSegmentationError);
    s.kind = kSearchExtraction;
    s.preset.scale = 4;
    // Outside the packed layout a stated length of 1000 bytes, below the 640 x 480 frame, is still
    // refused.
    EXPECT_THROW(SearchPupilScaledB(s, candidates, CImageView(frame.data(), 640, 480, 1000)),
                 Segmentation::CSegmentationError);
}

namespace {

// The settings record is passed by reference, so repeated calls reuse whatever it kept from
// earlier searches.
std::vector<CPointArray> SearchWith(CPupilSearchSettings& s, const GreyImage& eye)
{
    std::vector<CPointArray> candidates;
    SearchPupilScaledB(s, candidates, CImageView(eye.pixels.data(), eye.width, eye.height));
    return candidates;
}

// Exact comparison: same candidate count, order, point counts and coordinates.
bool SamePoints(const std::vector<CPointArray>& a, const std::vector<CPointArray>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t k = 0; k < a[i].size(); ++k)
            if (a[i].points[k].x != b[i].points[k].x || a[i].points[k].y != b[i].points[k].y) return false;
    }
    return true;
}

}  // namespace

TEST(SearchPupilScaled, WorkingRecordIsReusedAcrossImagesAndThreads)
{
    // The record keeps the search's images between calls: a record that searched another image (of
    // another size) before gives the same list as a fresh one, and records searching in two threads at
    // once do not disturb each other.
    SyntheticEyeParams small = EyeOf(3);
    small.width = 320;
    small.height = 240;
    small.eyeX = 150;
    small.eyeY = 124;
    small.irisRadius = 90;
    small.pupilRadius = 32;
    SyntheticEyeParams large = EyeOf(4);
    large.width = 400;
    large.height = 300;
    large.eyeX = 210;
    large.eyeY = 146;
    large.irisRadius = 110;
    large.pupilRadius = 40;
    const GreyImage eyes[2] = {MakeSyntheticEye(small), MakeSyntheticEye(large)};
    for (const EPresetSlot slot : {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C}) {
        // The pupil radius limit is kept at 70 full-size pixels, converted into each preset's
        // reduced pixels.
        const double maxRadius = 70.0 / SegmentationPreset(slot).scale;
        std::vector<CPointArray> fresh[2];
        for (int e = 0; e < 2; ++e) {
            CPupilSearchSettings s = SettingsFor(slot, maxRadius);
            fresh[e] = SearchWith(s, eyes[e]);
            ASSERT_FALSE(fresh[e].empty());
        }
        CPupilSearchSettings reused = SettingsFor(slot, maxRadius);
        // Alternating eyes of different sizes makes the reused record resize its working images on
        // each call.
        for (const int e : {0, 1, 0, 1}) EXPECT_TRUE(SamePoints(SearchWith(reused, eyes[e]), fresh[e])) << e;

        bool same[2] = {true, true};
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t] {
                CPupilSearchSettings own = SettingsFor(slot, maxRadius);
                for (int round = 0; round < 3; ++round)
                    for (const int e : {t, 1 - t}) same[t] = same[t] && SamePoints(SearchWith(own, eyes[e]), fresh[e]);
            });
        // Joining before reading same makes both threads' results visible to the check.
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(same[0] && same[1]);
    }
}

TEST(ScaleOffsetPoints, TruncatesAndChecksRange)
{
    CPointArray p;
    p.points = {{10, 7}, {-1.5, 2.25}};
    // Each coordinate becomes coordinate * scale + offset, truncated: (10, 7) gives (120, 64).
    ScaleOffsetPoints(p, 100, 50, 2.0);
    EXPECT_EQ(p.points[0].x, 120);
    EXPECT_EQ(p.points[0].y, 64);
    EXPECT_EQ(p.points[1].x, 97);  // trunc(97.0)
    EXPECT_EQ(p.points[1].y, 54);  // trunc(54.5)
    CPointArray q;
    q.points = {{0.4, -0.75}};
    ScaleOffsetPoints(q, 0, 0, 1.0);
    EXPECT_EQ(q.points[0].x, 0);
    // Truncation goes towards zero, so -0.75 becomes 0, not -1.
    EXPECT_EQ(q.points[0].y, 0);  // towards zero
    CPointArray bad;
    bad.points = {{std::nan(""), 1}};
    // A NaN coordinate has no integer value and is refused with the segmentation error.
    EXPECT_THROW(ScaleOffsetPoints(bad, 0, 0, 1.0), Segmentation::CSegmentationError);
}

}  // namespace PupilSearchTests
