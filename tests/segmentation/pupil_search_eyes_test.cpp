// Pupil localisation on whole eye images: seeded synthetic eyes and the real near-infrared fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/fits.h"
#include "segmentation/pupil_search.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace PupilSearchEyesTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// The largest pupil radius the whole-image segmenter allows each preset: the largest iris radius (170)
// times the preset's pupil ratio, in the preset's down-sampled pixels.
double MaxPupilRadius(EPresetSlot slot)
{
    switch (slot) {
    case EPresetSlot::A: return 170 * 0.4918 / 4;
    case EPresetSlot::B: return 170 * 0.5 / 2;
    default: return 170 * 0.6;
    }
}

CPupilSearchSettings WholeImageSettings(EPresetSlot slot)
{
    CPupilSearchSettings s;
    s.preset = SegmentationPreset(slot);
    s.useEdgeMapA = s.preset.scale != 4;
    s.preset.maxPupilRadius = MaxPupilRadius(slot);
    return s;
}

CCircleRecord CircleOf(const CPointArray& points)
{
    CCircleRecord c;
    FitEllipseToPoints(c, points.points);
    return c;
}

struct EyeCase {
    std::string name;
    SyntheticEyeParams params;
};

std::vector<EyeCase> Eyes()
{
    std::vector<EyeCase> eyes;
    eyes.push_back({"standard", EyeOf(1)});
    SyntheticEyeParams small = EyeOf(2);
    small.eyeX = 250;
    small.eyeY = 200;
    small.pupilRadius = 30;
    small.irisRadius = 100;
    eyes.push_back({"small_up_left", small});
    SyntheticEyeParams large = EyeOf(3);
    large.eyeX = 380;
    large.eyeY = 260;
    large.pupilRadius = 55;
    large.irisRadius = 150;
    large.pupilOffsetX = 3;
    large.pupilOffsetY = -2;
    eyes.push_back({"large_down_right_off_centre", large});
    SyntheticEyeParams lids = EyeOf(4);
    lids.upperLid = StandardUpperLid(lids.irisRadius);
    lids.lowerLid = StandardLowerLid(lids.irisRadius);
    eyes.push_back({"eyelids", lids});
    SyntheticEyeParams lashes = lids;
    lashes.textureSeed = lashes.noiseSeed = 5;
    lashes.pupilRadius = 48;
    lashes.upperLid->lashCount = 40;
    eyes.push_back({"eyelids_and_lashes", lashes});
    SyntheticEyeParams bare = EyeOf(6);
    bare.highlights.clear();
    eyes.push_back({"no_highlight", bare});
    SyntheticEyeParams two = EyeOf(7);
    two.highlights.push_back({-15, 10, 4, 250});
    two.pupilRadius = 36;
    two.eyeX = 300.5;
    two.eyeY = 231.5;
    eyes.push_back({"two_highlights_half_pixel_centre", two});
    SyntheticEyeParams corner = EyeOf(8);
    corner.eyeX = 150;
    corner.eyeY = 140;
    corner.irisRadius = 110;
    corner.pupilRadius = 38;
    eyes.push_back({"near_the_corner", corner});
    return eyes;
}

void PrintTo(const EyeCase& c, std::ostream* os) { *os << c.name; }

class SyntheticEyeSearch : public ::testing::TestWithParam<EyeCase> {};

}  // namespace

// The best candidate of every preset lies on the pupil: within 2 px at full size. Down-sampled searches
// see the eye in blocks of d x d pixels:
// - a small-image pixel maps back to the top-left pixel of its block (truncation), (d - 1) / 2 px up and
//   left of the block's centre; that offset is part of the search, so it is added to the truth;
// - at half and quarter size a contour traced at the lowest edge levels can run a pixel into the iris
//   texture and still pass (its coverage lets a residual up to three times the limit through), and the
//   score, which favours larger circles, can rank it first: up to 1.5 small-image pixels of error.
// Hence 3 px for presets A and B.
TEST_P(SyntheticEyeSearch, BestCandidateIsThePupil)
{
    const SyntheticEyeParams& p = GetParam().params;
    const GreyImage image = MakeSyntheticEye(p);
    const CImageView view(image.pixels.data(), image.width, image.height);
    const double truthX = p.eyeX + p.pupilOffsetX, truthY = p.eyeY + p.pupilOffsetY;
    for (const EPresetSlot slot : {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C, EPresetSlot::D}) {
        SCOPED_TRACE(std::string("preset ") + "ABCD"[static_cast<int>(slot)]);
        CPupilSearchSettings settings = WholeImageSettings(slot);
        std::vector<CPointArray> candidates;
        SearchPupilScaledB(settings, candidates, view);
        ASSERT_FALSE(candidates.empty());
        const double cellOffset = (settings.preset.scale - 1) / 2.0;
        const double tolerance = settings.preset.scale == 1 ? 2.0 : 3.0;
        const CCircleRecord best = CircleOf(candidates.front());
        EXPECT_NEAR(best.x, truthX - cellOffset, tolerance);
        EXPECT_NEAR(best.y, truthY - cellOffset, tolerance);
        EXPECT_NEAR(best.r, p.pupilRadius, tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Eyes, SyntheticEyeSearch, ::testing::ValuesIn(Eyes()),
                         [](const ::testing::TestParamInfo<EyeCase>& info) { return info.param.name; });

namespace {

// Pupil of the near-infrared fixture, read by hand: centre (328, 233), radius 62, each to a few pixels.
constexpr double kFixturePupilX = 328, kFixturePupilY = 233, kFixturePupilR = 62, kFixtureTolerance = 3;
// Its iris: centre (324, 233), radius 122. The extraction searches the iris box widened by 30 px.
constexpr int kFixtureIrisX = 324, kFixtureIrisY = 233, kFixtureIrisR = 122;

GreyImage LoadFixture()
{
    return LoadGreyImage(std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png");
}

bool FixturePresent()
{
    try {
        LoadFixture();
        return true;
    } catch (const ImageFileError&) {
        return false;
    }
}

double PupilRatio(EPresetSlot slot) { return slot == EPresetSlot::A ? 0.4918 : slot == EPresetSlot::B ? 0.5 : 0.6; }

}  // namespace

TEST(FixtureEye, RegionSearchFindsThePupilFirstWithEveryPreset)
{
    if (!FixturePresent()) GTEST_SKIP() << "fixture folder absent";
    const GreyImage image = LoadFixture();
    const CImageView view(image.pixels.data(), image.width, image.height);
    const int m = kFixtureIrisR + 30;
    for (const EPresetSlot slot : {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C, EPresetSlot::D}) {
        SCOPED_TRACE(std::string("preset ") + "ABCD"[static_cast<int>(slot)]);
        CRoiDescriptor region(kFixtureIrisX - m, kFixtureIrisY - m, kFixtureIrisX + m, kFixtureIrisY + m);
        region.preset = SegmentationPreset(slot);
        region.maxPupilRadiusFull = 170 * PupilRatio(slot);
        std::vector<CPointArray> candidates;
        SearchPupilInRoi(region, candidates, view);
        ASSERT_FALSE(candidates.empty());
        const CCircleRecord best = CircleOf(candidates.front());
        const double cellOffset = (region.preset.scale - 1) / 2.0;
        EXPECT_NEAR(best.x, kFixturePupilX - cellOffset, kFixtureTolerance);
        EXPECT_NEAR(best.y, kFixturePupilY - cellOffset, kFixtureTolerance);
        EXPECT_NEAR(best.r, kFixturePupilR, kFixtureTolerance);
    }
}

// On the whole image the reduced searches rank the pupil first. At full size the letters of the banner
// across the bottom ("o", "a"), darker than the pupil, rank before it; the pupil is still listed.
TEST(FixtureEye, WholeImageSearchListsThePupil)
{
    if (!FixturePresent()) GTEST_SKIP() << "fixture folder absent";
    const GreyImage image = LoadFixture();
    const CImageView view(image.pixels.data(), image.width, image.height);
    for (const EPresetSlot slot : {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C}) {
        SCOPED_TRACE(std::string("preset ") + "ABCD"[static_cast<int>(slot)]);
        CPupilSearchSettings settings = WholeImageSettings(slot);
        std::vector<CPointArray> candidates;
        SearchPupilScaledB(settings, candidates, view);
        const double cellOffset = (settings.preset.scale - 1) / 2.0;
        int firstPupil = -1;
        for (std::size_t i = 0; i < candidates.size() && firstPupil < 0; ++i) {
            const CCircleRecord c = CircleOf(candidates[i]);
            if (std::fabs(c.x - (kFixturePupilX - cellOffset)) <= kFixtureTolerance &&
                std::fabs(c.y - (kFixturePupilY - cellOffset)) <= kFixtureTolerance &&
                std::fabs(c.r - kFixturePupilR) <= kFixtureTolerance)
                firstPupil = static_cast<int>(i);
        }
        ASSERT_GE(firstPupil, 0);
        if (slot != EPresetSlot::C) {
            EXPECT_EQ(firstPupil, 0);
        }
        for (int i = 0; i < firstPupil; ++i) EXPECT_GT(CircleOf(candidates[i]).y, 380.0) << "banner letters only";
    }
}

TEST(SyntheticEyeRegion, SearchesTheRegionInImageCoordinates)
{
    SyntheticEyeParams p = EyeOf(3);
    p.eyeX = 300;
    p.eyeY = 250;
    const GreyImage image = MakeSyntheticEye(p);
    const CImageView view(image.pixels.data(), image.width, image.height);
    const int x0 = 300 - 155, y0 = 250 - 155, x1 = 300 + 155, y1 = 250 + 155;
    for (const EPresetSlot slot : {EPresetSlot::A, EPresetSlot::B, EPresetSlot::C}) {
        SCOPED_TRACE(std::string("preset ") + "ABCD"[static_cast<int>(slot)]);
        CRoiDescriptor region(x0, y0, x1, y1);
        region.preset = SegmentationPreset(slot);
        region.maxPupilRadiusFull = 170 * PupilRatio(slot);
        std::vector<CPointArray> candidates;
        SearchPupilInRoi(region, candidates, view);
        ASSERT_FALSE(candidates.empty());
        const CCircleRecord best = CircleOf(candidates.front());
        const double cellOffset = (region.preset.scale - 1) / 2.0;
        const double tolerance = region.preset.scale == 1 ? 2.0 : 3.0;
        EXPECT_NEAR(best.x, 300 - cellOffset, tolerance);
        EXPECT_NEAR(best.y, 250 - cellOffset, tolerance);
        EXPECT_NEAR(best.r, p.pupilRadius, tolerance);
    }
}

}  // namespace PupilSearchEyesTests
