/*
 * Tests an edge-based iris finder that takes a result already holding a pupil, searches the image
 * around it and, on success, fills in the iris centre, a circular iris contour, a 512-point
 * boundary and an extended finder name. Synthetic eyes are drawn from a table of cases and paired
 * with a result carrying the drawn pupil, so expected centres and radii come straight from the
 * drawing parameters. SetMaxSize is called before Find where the radius range matters, and its
 * third value decides whether the search runs on a downscaled copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/limbus_search.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace LimbusSearchTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// Point i lies at angle 2π·i/512 from the +x axis, so point 0 is (cx + r, cy) and point 256 is (cx
// − r, cy).
CPointArray Circle(double cx, double cy, double r)
{
    CPointArray p;
    for (int i = 0; i < 512; ++i) {
        const double t = 2 * kPi * i / 512;
        p.points.push_back(Point2d{cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return p;
}

// A result whose pupil is the drawn one.
CSegmentationResult WithPupil(const SyntheticEyeParams& p)
{
    CSegmentationResult r;
    r.pupilFound = 1;
    // The pupil centre includes pupilOffsetX, while the iris is expected at eye position plus
    // shift only, so a nonzero offset separates the two centres.
    r.pupilCentreX = p.eyeX + p.shiftX + p.pupilOffsetX;
    r.pupilCentreY = p.eyeY + p.shiftY + p.pupilOffsetY;
    r.pupilContour.SetHarmonic(0, p.pupilRadius);
    r.finderName = "pupil";
    return r;
}

struct EyeCase {
    const char* name;
    double irisRadius, pupilRadius, shiftX, shiftY, pupilOffsetX;
    bool lids;
};

const EyeCase kEyes[] = {
    {"standard", 125, 42, 0, 0, 0, false},
    {"off-centre", 110, 38, -70, 30, 0, false},
    {"small pupil", 120, 25, 30, -20, 0, false},
    {"large pupil", 150, 62, 10, 5, 0, false},
    {"pupil off the iris centre", 125, 42, 0, 0, 6, false},
    {"with eyelids", 125, 42, 0, 0, 0, true},
};

// Starts from the seeded eye and overrides only the table's fields; eyelids are set only for the
// lid case and otherwise stay as EyeOf gives them.
SyntheticEyeParams Params(const EyeCase& t, std::uint32_t seed)
{
    SyntheticEyeParams p = EyeOf(seed);
    p.irisRadius = t.irisRadius;
    p.pupilRadius = t.pupilRadius;
    p.shiftX = t.shiftX;
    p.shiftY = t.shiftY;
    p.pupilOffsetX = t.pupilOffsetX;
    if (t.lids) {
        p.upperLid = StandardUpperLid(p.irisRadius);
        p.lowerLid = StandardLowerLid(p.irisRadius);
    }
    return p;
}

}  // namespace

// Given the drawn pupil, the iris of synthetic eyes is found within 2 px (centre) and 3 px (radius).
TEST(EdgeIrisFinder, FindsIrisOfSyntheticEyes)
{
    // Seeds run 11 to 16, one per table row, so each case draws a different base eye.
    std::uint32_t seed = 11;
    for (const EyeCase& t : kEyes) {
        SCOPED_TRACE(t.name);
        const SyntheticEyeParams p = Params(t, seed++);
        const GreyImage img = MakeSyntheticEye(p);
        CSegmentationResult r = WithPupil(p);
        EdgeIrisFinder f;
        // The third value, 210, lies above the maximum radius 170, so the search stays at full
        // size with scale 1, as SetMaxSizeAndReducedSize checks.
        f.SetMaxSize(70, 170, 210);
        f.Find(r, CImageView(img.pixels.data(), img.width, img.height));
        ASSERT_EQ(r.irisFound, 1);
        EXPECT_EQ(r.finderName, "pupil+EdgeIrisFinder");
        EXPECT_NEAR(r.irisCentreX, p.eyeX + p.shiftX, 2.0);
        EXPECT_NEAR(r.irisCentreY, p.eyeY + p.shiftY, 2.0);
        EXPECT_NEAR(r.irisContour.FindHarmonic(0), p.irisRadius, 3.0);
        ASSERT_EQ(f.boundaryPoints.size(), 512u);
        EXPECT_NEAR(std::hypot(f.boundaryPoints.points[0].x - r.irisCentreX, f.boundaryPoints.points[0].y - r.irisCentreY),
                    p.irisRadius, 4.0);
    }
}

// The downscaled mode searches a smaller copy but returns full-size coordinates.
TEST(EdgeIrisFinder, DownscaledSearchReturnsFullSizeCoordinates)
{
    SyntheticEyeParams p = EyeOf(21);
    p.shiftX = 25;
    const GreyImage img = MakeSyntheticEye(p);
    CSegmentationResult r = WithPupil(p);
    EdgeIrisFinder f;
    // 140 is below 150, so downscaling is on with scale 140 / 150; the pupil goes down and back up
    // by that factor and returns to its drawn values.
    f.SetMaxSize(50, 150, 140);
    ASSERT_TRUE(f.downscale);
    f.Find(r, CImageView(img.pixels.data(), img.width, img.height));
    ASSERT_EQ(r.irisFound, 1);
    EXPECT_NEAR(r.pupilCentreX, 345, 1e-9);  // the pupil is scaled back exactly
    EXPECT_NEAR(r.pupilContour.FindHarmonic(0), 42, 1e-9);
    EXPECT_NEAR(r.irisCentreX, 345, 3.0);
    EXPECT_NEAR(r.irisCentreY, 240, 3.0);
    EXPECT_NEAR(r.irisContour.FindHarmonic(0), 125, 4.0);
    // Point 256 is half a turn round, on the left edge of the iris.
    EXPECT_NEAR(f.boundaryPoints.points[256].x, 345 - 125, 5.0);
}

// Nothing to find: the iris stays clear, the contour empty, the centre (0, 0) and the name unchanged.
TEST(EdgeIrisFinder, FlatImageGivesNoIris)
{
    const std::vector<std::uint8_t> flat(640 * 480, 120);
    CSegmentationResult r;
    r.pupilFound = 1;
    r.pupilCentreX = 320;
    r.pupilCentreY = 240;
    r.pupilContour.SetHarmonic(0, 40);
    r.irisCentreX = 5;
    r.irisFound = 1;
    EdgeIrisFinder f;
    f.Find(r, CImageView(flat.data(), 640, 480));
    EXPECT_EQ(r.irisFound, 0);
    EXPECT_EQ(r.irisContour.HarmonicCount(), 0);
    EXPECT_EQ(r.irisCentreX, 0.0);
    EXPECT_EQ(r.irisCentreY, 0.0);
    EXPECT_EQ(r.finderName, "");
    EXPECT_TRUE(f.boundaryPoints.empty());
}

TEST(EdgeIrisFinder, RefusesResultWithoutPupil)
{
    const std::vector<std::uint8_t> flat(640 * 480, 120);
    CSegmentationResult r;
    r.irisFound = 1;
    EdgeIrisFinder f;
    // The boundary is filled beforehand to show it is emptied even though Find throws.
    f.boundaryPoints = Circle(1, 1, 1);
    EXPECT_THROW(f.Find(r, CImageView(flat.data(), 640, 480)), Segmentation::CSegmentationError);
    EXPECT_EQ(r.irisFound, 0);
    EXPECT_TRUE(f.boundaryPoints.empty());
}

TEST(EdgeIrisFinder, ValidateCandidate)
{
    EdgeIrisFinder f;
    // The row names give the pupil-to-iris radius ratio; for shifted centres q compares the
    // nearest and farthest gaps between pupil edge and candidate, e.g. 100 − 14 − 40 = 46 against
    // 100 + 14 − 40 = 74. The lower ratio bound depends on the pupil: 0.2 fails with a 40 px pupil
    // but 0.17 passes with a 30 px one, while a 61 px pupil passes at 0.61 and fails at 0.7625.
    const CIntCircle pupil{320, 240, 40};
    const struct {
        const char* name;
        CPointArray points;
        CIntCircle pupil;
        bool valid;
    } rows[] = {
        {"medium pupil, ratio 0.4", Circle(320, 240, 100), pupil, true},
        {"ratio 0.2 below 0.21", Circle(320, 240, 200), pupil, false},
        {"centre 14 off: q = 46 / 74", Circle(334, 240, 100), pupil, true},
        {"centre 16 off: q = 44 / 76", Circle(336, 240, 100), pupil, false},
        {"below the minimum radius", Circle(320, 240, 69), pupil, false},
        {"small pupil, ratio 0.17", Circle(320, 240, 180), CIntCircle{320, 240, 30}, true},
        {"small pupil, ratio 0.1", Circle(320, 240, 200), CIntCircle{320, 240, 20}, false},
        {"large pupil, ratio 0.7625", Circle(320, 240, 80), CIntCircle{320, 240, 61}, false},
        {"large pupil, ratio 0.61", Circle(320, 240, 100), CIntCircle{320, 240, 61}, true},
    };
    for (const auto& r : rows) EXPECT_EQ(f.ValidateCandidate(r.points, r.pupil), r.valid) << r.name;
}

TEST(EdgeIrisFinder, SetMaxSizeAndReducedSize)
{
    EdgeIrisFinder f;
    EXPECT_EQ(f.GetName(), "EdgeIrisFinder");
    f.SetMaxSize(70, 170, 210);
    EXPECT_FALSE(f.downscale);
    EXPECT_EQ(f.minIrisRadius, 70);
    EXPECT_EQ(f.maxIrisRadius, 170);
    EXPECT_EQ(f.scale, 1.0);
    f.SetMaxSize(50, 150, 140);
    EXPECT_TRUE(f.downscale);
    EXPECT_NEAR(f.scale, 140.0 / 150.0, 1e-15);
    // 50 × 140 / 150 = 46.7 is stored rounded as 47, and the maximum becomes 150 × 140 / 150 =
    // 140.
    EXPECT_EQ(f.minIrisRadius, 47);
    EXPECT_EQ(f.maxIrisRadius, 140);
    // UseReducedSize changes polar height, maximum boundary radius and median windows; SetDefaults
    // restores them and also switches downscaling off.
    f.UseReducedSize();
    EXPECT_EQ(f.polarHeight, 150);
    EXPECT_EQ(f.maxBoundaryRadius, 140);
    EXPECT_TRUE(f.medianWindowSizes.empty());
    f.SetDefaults();
    EXPECT_EQ(f.polarHeight, 256);
    EXPECT_EQ(f.medianWindowSizes, (std::vector<std::int32_t>{13, 17}));
    EXPECT_FALSE(f.downscale);
}

TEST(EdgeIrisFinder, ScaleResult)
{
    CSegmentationResult r;
    r.pupilCentreX = 10;
    r.irisCentreY = 20;
    r.pupilContour.SetHarmonic(0, 4);
    r.irisContour.SetSineHarmonic(1, 2);
    // The factor applies to centres and to both cosine and sine harmonics: 10 → 5, 20 → 10, 4 → 2,
    // 2 → 1.
    EdgeIrisFinder::ScaleResult(r, 0.5);
    EXPECT_EQ(r.pupilCentreX, 5);
    EXPECT_EQ(r.irisCentreY, 10);
    EXPECT_EQ(r.pupilContour.FindHarmonic(0), 2);
    EXPECT_EQ(r.irisContour.FindSineHarmonic(1), 1);
}

}  // namespace LimbusSearchTests
