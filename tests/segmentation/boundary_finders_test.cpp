#include <gtest/gtest.h>

#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/boundary_finders.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// The settings the segmenters give every finder.
template <class F>
F& WithSegmenterRanges(F& f)
{
    f.maxIrisRadius = 170;
    f.minIrisRadius = 70;
    f.minPupilRadius = 10;
    f.maxPupilRadius = 128;
    return f;
}

CPupilSearchSettings WholeImage(EPresetSlot slot, double ratio)
{
    CPupilSearchSettings s;
    s.preset = SegmentationPreset(slot);
    s.useEdgeMapA = s.preset.scale != 4;
    s.preset.maxPupilRadius = 170.0 * ratio / s.preset.scale;
    return s;
}

void ExpectEye(const CSegmentationResult& r, const SyntheticEyeParams& p)
{
    const double x = p.eyeX + p.shiftX, y = p.eyeY + p.shiftY;
    ASSERT_EQ(r.pupilFound, 1);
    ASSERT_EQ(r.irisFound, 1);
    EXPECT_NEAR(r.pupilCentreX, x + p.pupilOffsetX, 2.0);
    EXPECT_NEAR(r.pupilCentreY, y + p.pupilOffsetY, 2.0);
    EXPECT_NEAR(r.pupilContour.FindHarmonic(0), p.pupilRadius, 3.0);
    EXPECT_NEAR(r.irisCentreX, x, 2.0);
    EXPECT_NEAR(r.irisCentreY, y, 2.0);
    EXPECT_NEAR(r.irisContour.FindHarmonic(0), p.irisRadius, 3.0);
}

// A finder of its own family: the candidates are given.
class CListedFinder : public CBoundaryFinder {
public:
    explicit CListedFinder(std::vector<CPointArray> c) : candidates(std::move(c)) {}
    std::vector<CPointArray> candidates;

protected:
    void ListPupilCandidates(std::vector<CPointArray>& out, const CImageView&) override { out = candidates; }
};

CPointArray Ring(double cx, double cy, double r)
{
    CPointArray p;
    for (int i = 0; i < 64; ++i) {
        const double t = 2 * kPi * i / 64;
        p.points.push_back(Point2d{cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return p;
}

}  // namespace

// The whole-image finder with each of the three extraction presets finds pupil and iris, and keeps the
// caller's seeds and mode.
TEST(BoundaryFinders, ImageFinderWithEachPreset)
{
    const struct {
        EPresetSlot slot;
        double ratio;
    } presets[] = {{EPresetSlot::A, 0.4918}, {EPresetSlot::B, 0.5}, {EPresetSlot::C, 0.6}};
    SyntheticEyeParams p = EyeOf(41);
    p.shiftX = -30;
    p.shiftY = 15;
    const GreyImage img = MakeSyntheticEye(p);
    for (const auto& t : presets) {
        SCOPED_TRACE("preset " + std::string(1, "ABCD"[int(t.slot)]));
        CImageFinder finder(WholeImage(t.slot, t.ratio));
        CSegmentationResult r;
        r.seedPupilX = 7;
        r.seedIrisRadius = 9;
        r.mode = kSearchExtraction;
        RunFinder(WithSegmenterRanges(finder), r, CImageView(img.pixels.data(), img.width, img.height));
        ExpectEye(r, p);
        EXPECT_EQ(r.finderName, "+EdgeIrisFinder");
        EXPECT_EQ(r.seedPupilX, 7);
        EXPECT_EQ(r.seedIrisRadius, 9);
    }
}

// The region finder searches the iris box widened by 30 pixels, as template extraction does.
TEST(BoundaryFinders, RoiFinderOnIrisBox)
{
    SyntheticEyeParams p = EyeOf(42);
    p.shiftX = 40;
    const GreyImage img = MakeSyntheticEye(p);
    const int cx = 360, cy = 240, box = 125 + 30;
    CRoiDescriptor d(cx - box, cy - box, cx + box, cy + box);
    d.preset = SegmentationPreset(EPresetSlot::A);
    d.maxPupilRadiusFull = 170 * 0.4918;
    CRoiFinder finder(d);
    CSegmentationResult r;
    RunFinder(WithSegmenterRanges(finder), r, CImageView(img.pixels.data(), img.width, img.height));
    ExpectEye(r, p);
}

// The centred-crop finder on a small image (the camera-kind paths' format).
TEST(BoundaryFinders, CentreCropFinder)
{
    SyntheticEyeParams p = EyeOf(43);
    p.width = 320;
    p.height = 280;
    p.eyeX = 160;
    p.eyeY = 140;
    p.irisRadius = 90;
    p.pupilRadius = 30;
    const GreyImage img = MakeSyntheticEye(p);
    CCameraDescriptor d;
    d.preset = SegmentationPreset(EPresetSlot::C);
    d.maxPupilRadiusFull = 102.0;
    CCentreCropFinder finder(d);
    CSegmentationResult r;
    RunFinder(WithSegmenterRanges(finder), r, CImageView(img.pixels.data(), img.width, img.height));
    ExpectEye(r, p);
}

// The mode classes: mode 3 stops at the first pupil without the iris; mode 2 goes on to the iris.
TEST(BoundaryFinders, ModeFinders)
{
    const SyntheticEyeParams p = EyeOf(44);
    const GreyImage img = MakeSyntheticEye(p);
    const CImageView view(img.pixels.data(), img.width, img.height);
    for (int mode : {kSearchEyeCheckPupilOnly, kSearchEyeCheck}) {
        CImageModeFinder finder(WholeImage(EPresetSlot::C, 0.6), mode);
        EXPECT_EQ(finder.search.kind, mode);
        CSegmentationResult r;
        r.mode = mode;
        RunFinder(WithSegmenterRanges(finder), r, view);
        EXPECT_EQ(r.pupilFound, 1) << mode;
        EXPECT_EQ(r.irisFound, mode == kSearchEyeCheck ? 1 : 0) << mode;
        EXPECT_EQ(r.mode, mode);
    }
    CRoiDescriptor d(10, 10, 600, 400);
    EXPECT_EQ(CRoiModeFinder(d, kSearchPackedEyeCheckPupilOnly).search.kind, kSearchPackedEyeCheckPupilOnly);
    EXPECT_EQ(CCentreCropModeFinder(CCameraDescriptor(), kSearchPackedEyeCheck).search.kind, kSearchPackedEyeCheck);
    CPupilSearchSettings s;
    s.kind = 5;
    EXPECT_EQ(CImageFinder(s).search.kind, kSearchExtraction);
    d.kind = kSearchEyeCheckSeeded;
    EXPECT_EQ(CRoiFinder(d).search.kind, kSearchEyeCheckSeeded);
}

// Shapes are tried in order until one yields an iris; a shape that gives nothing leaves the next one
// its chance, and a failing step leaves the caller's result as it was.
TEST(BoundaryFinders, SearchLoopAndFailures)
{
    const SyntheticEyeParams p = EyeOf(45);
    const GreyImage img = MakeSyntheticEye(p);
    const CImageView view(img.pixels.data(), img.width, img.height);

    CListedFinder finder({Ring(100, 100, 30), Ring(320, 240, 42)});
    CSegmentationResult r;
    RunFinder(WithSegmenterRanges(finder), r, view);
    ExpectEye(r, p);

    // Only a shape without a pupil: nothing found.
    CListedFinder nothing({Ring(100, 100, 30)});
    r = CSegmentationResult();
    RunFinder(WithSegmenterRanges(nothing), r, view);
    EXPECT_EQ(r.pupilFound, 0);
    EXPECT_EQ(r.irisFound, 0);

    // An empty candidate raises from the shape step; the caller's result is untouched.
    CListedFinder broken({CPointArray()});
    CSegmentationResult kept;
    kept.pupilFound = 1;
    kept.pupilCentreX = 12;
    EXPECT_THROW(broken.Find(kept, view), Utils::CUtilsError);
    EXPECT_EQ(kept.pupilFound, 1);
    EXPECT_EQ(kept.pupilCentreX, 12);

    // An inverted region is refused by the region search.
    CRoiDescriptor inverted(300, 300, 100, 100);
    inverted.preset = SegmentationPreset(EPresetSlot::A);
    CRoiFinder roi(inverted);
    EXPECT_THROW(roi.Find(kept, view), Segmentation::CSegmentationError);
    EXPECT_EQ(kept.pupilCentreX, 12);
}
