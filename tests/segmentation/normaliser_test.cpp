#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <vigra/error.hxx>

#include "imaging/exceptions.h"
#include "segmentation/normaliser.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace NormaliserTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

CPointArray Points(std::initializer_list<Point2d> list)
{
    CPointArray a;
    a.points.assign(list.begin(), list.end());
    return a;
}

// A result with concentric circular contours.
CSegmentationResult CircleResult(double cx, double cy, double pupilR, double irisR)
{
    CSegmentationResult r;
    r.pupilFound = r.irisFound = 1;
    r.pupilCentreX = r.irisCentreX = cx;
    r.pupilCentreY = r.irisCentreY = cy;
    r.pupilContour.SetHarmonic(0, pupilR);
    r.irisContour.SetHarmonic(0, irisR);
    return r;
}

int CountZeros(const vigra::BImage& strip)
{
    int n = 0;
    for (auto it = strip.begin(); it != strip.end(); ++it) n += *it == 0;
    return n;
}

}  // namespace

// Row r samples (4 + r) / 79 of the way out: from (100, 100) to (179, 100) that is x = 104 + r. Samples
// left of the image take the edge pixel instead of extrapolating.
TEST(Normaliser, SamplingGeometry)
{
    std::vector<unsigned char> ramp(256 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 256; ++x) ramp[y * 256 + x] = static_cast<unsigned char>(x);
    const CImageView image(ramp.data(), 256, 200);

    const CStripFilterSettings settings(2, 72, 4, 4);
    vigra::BImage strip(5, 5);
    settings.Unwrap(strip, image, Points({{100, 100}, {-20, 50}}), Points({{179, 100}, {-20, 150}}));
    ASSERT_EQ(strip.width(), 2);
    ASSERT_EQ(strip.height(), 72);
    for (int r = 0; r < 72; ++r) EXPECT_EQ(strip(0, r), 104 + r) << r;
    for (int r = 0; r < 72; ++r) EXPECT_EQ(strip(1, r), 0) << r;  // x = -20 reads column 0, not below it

    // Half-pixel positions are interpolated and rounded half away from zero.
    settings.Unwrap(strip, image, Points({{10.5, 3}, {200.25, 3}}), Points({{10.5, 3}, {200.25, 3}}));
    EXPECT_EQ(strip(0, 0), 11);
    EXPECT_EQ(strip(1, 0), 200);

    // One row without margins samples the inner point itself.
    CStripFilterSettings(1, 1, 0, 0).Unwrap(strip, image, Points({{30, 5}}), Points({{90, 5}}));
    EXPECT_EQ(strip(0, 0), 30);
}

// 240.4 rounds to 240 and stays; 240.5 rounds to 241 and becomes 0.
TEST(Normaliser, BrightLimit)
{
    std::vector<unsigned char> img = {240, 241, 240, 241};
    const CImageView image(img.data(), 2, 2);
    vigra::BImage strip;
    CStripFilterSettings(2, 3, 0, 0).Unwrap(strip, image, Points({{0.4, 0}, {0.5, 0}}), Points({{0.4, 0}, {0.5, 0}}));
    EXPECT_EQ(strip(0, 0), 240);
    EXPECT_EQ(strip(1, 0), 241);
    ZeroBrightPixels(strip, 240);
    EXPECT_EQ(strip(0, 2), 240);
    EXPECT_EQ(strip(1, 2), 0);
    vigra::BImage empty;
    EXPECT_THROW(ZeroBrightPixels(empty, 240), vigra::PreconditionViolation);
}

// Which rows an eyelid cut clears, one column per case: from the crossing outwards, the whole column when
// both ends lie on the covered side, nothing when neither does.
TEST(Normaliser, EyelidCuts)
{
    struct Case {
        const char* name;
        bool upper;
        Point2d p, q;
        double c;       // the curve y = c
        int firstZero;  // 72: nothing cleared
    };
    const Case cases[] = {
        {"upper, t = 0.5", true, {100, 100}, {100, 20}, 60.0, 36},
        {"upper, t = 0.02", true, {100, 100}, {100, 20}, 98.4, 0},
        {"upper, t = 0.9", true, {100, 100}, {100, 20}, 28.0, 68},
        {"upper, both above", true, {100, 100}, {100, 20}, 150.0, 0},
        {"upper, both below", true, {100, 100}, {100, 20}, 10.0, 72},
        {"lower, t = 0.5", false, {100, 20}, {100, 100}, 60.0, 36},
        {"lower, both below", false, {100, 20}, {100, 100}, 10.0, 0},
        {"lower, both above", false, {100, 20}, {100, 100}, 150.0, 72},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CNormaliser n(Points({t.p}), Points({t.q}));
        vigra::BImage strip(1, 72);
        strip.init(100);
        const CCurveCoefficients curve{0.0, 0.0, t.c};
        if (t.upper)
            CutUpperEyelid(n, strip, curve);
        else
            CutLowerEyelid(n, strip, curve);
        for (int r = 0; r < 72; ++r) EXPECT_EQ(strip(0, r), r >= t.firstZero ? 0 : 100) << "row " << r;
    }
}

TEST(Normaliser, RefusesBadSettingsAndLists)
{
    EXPECT_THROW(CStripFilterSettings(0, 72, 4, 4), ImageFilter::CImageFilterError);
    EXPECT_THROW(CStripFilterSettings(512, 0, 4, 4), ImageFilter::CImageFilterError);
    EXPECT_THROW(CStripFilterSettings(512, 72, -1, 4), ImageFilter::CImageFilterError);
    EXPECT_THROW(CStripFilterSettings(512, 72, 4, -1), ImageFilter::CImageFilterError);

    CPointArray a, b;
    a.points.resize(512);
    b.points.resize(511);
    EXPECT_THROW(CNormaliser(a, b), Segmentation::CSegmentationError);
    EXPECT_THROW(CNormaliser(CPointArray(), CPointArray()), Segmentation::CSegmentationError);

    std::vector<unsigned char> img(16, 50);
    vigra::BImage strip;
    const CStripFilterSettings s(2, 4, 0, 0);
    EXPECT_THROW(s.Unwrap(strip, CImageView(img.data(), 4, 4), Points({{1, 1}}), Points({{2, 2}})),
                 ImageFilter::CImageFilterError);
    EXPECT_THROW(s.Unwrap(strip, CImageView(nullptr, 4, 4), Points({{1, 1}, {1, 1}}), Points({{2, 2}, {2, 2}})),
                 ImageFilter::CImageFilterError);
    EXPECT_THROW(s.Unwrap(strip, CImageView(img.data(), 0, 4), Points({{1, 1}, {1, 1}}), Points({{2, 2}, {2, 2}})),
                 ImageFilter::CImageFilterError);
    EXPECT_THROW(s.Unwrap(strip, CImageView(img.data(), 4, 4), Points({{NAN, 1}, {1, 1}}), Points({{2, 2}, {2, 2}})),
                 Segmentation::CSegmentationError);
}

// Zero pixels stay zero through equalisation and smoothing, and nothing comes out above 240.
TEST(Normaliser, EnhancementKeepsZeros)
{
    vigra::BImage strip(512, 72);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 512; ++x) strip(x, y) = static_cast<vigra::UInt8>(60 + (x * 7 + y * 13) % 120);
    for (int y = 40; y < 72; ++y)
        for (int x = 500; x < 512; ++x) strip(x, y) = 0;  // a block touching the wrap-around edge
    for (int y = 0; y < 10; ++y)
        for (int x = 100; x < 140; ++x) strip(x, y) = 0;
    const vigra::BImage before = strip;
    CNormaliser n(Points({{0, 0}}), Points({{1, 1}}));
    EnhanceStrip(n, strip);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 512; ++x) {
            ASSERT_EQ(strip(x, y) == 0, before(x, y) == 0) << x << "," << y;
            ASSERT_LE(strip(x, y), 240);
        }
}

// Hand-set circular boundaries on a synthetic eye without lids: a strip without zeros; bright spots painted
// into the ring show up as zeros where the geometry puts them and stay zero after the enhancement.
TEST(Normaliser, RunOnSyntheticEye)
{
    SyntheticEyeParams p = EyeOf(7);
    GreyImage img = MakeSyntheticEye(p);
    CSegmentationResult result = CircleResult(320, 240, 42, 125);
    result.upperEyelidFound = 1;  // all-zero curves: no cut, and no eyelid search either
    vigra::BImage strip;
    NormaliseSegmentedIris(strip, result, CImageView(img.pixels.data(), img.width, img.height));
    ASSERT_EQ(strip.width(), 512);
    ASSERT_EQ(strip.height(), 72);
    EXPECT_EQ(CountZeros(strip), 0);
    EXPECT_EQ(result.lowerEyelidFound, 0);

    // Row 30 of column 0 lies at radius 42 + 34 / 79 * 83 = 77.7 on the +x side; column 128 on the +y side.
    const double radius = 42 + 34.0 / 79.0 * 83.0;
    for (int y = 238; y <= 242; ++y)
        for (int x = 395; x <= 401; ++x) img.at(x, y) = 250;
    for (int y = 316; y <= 320; ++y)
        for (int x = 318; x <= 322; ++x) img.at(x, y) = 250;
    ASSERT_NEAR(320 + radius, 397.7, 0.1);
    NormaliseSegmentedIris(strip, result, CImageView(img.pixels.data(), img.width, img.height));
    EXPECT_EQ(strip(0, 30), 0);
    EXPECT_EQ(strip(128, 30), 0);
    EXPECT_GT(CountZeros(strip), 2);
    EXPECT_LT(CountZeros(strip), 100);
}

// With lids drawn and no eyelid in the result, the normaliser finds them, records them and cuts them out;
// the upper cut clears the outer rows of the columns near the top (column 384 points straight up).
TEST(Normaliser, FindsAndCutsEyelids)
{
    SyntheticEyeParams p = EyeOf(8);
    p.upperLid = StandardUpperLid(p.irisRadius);
    p.lowerLid = StandardLowerLid(p.irisRadius);
    const GreyImage img = MakeSyntheticEye(p);
    CSegmentationResult result = CircleResult(320, 240, 42, 125);
    vigra::BImage strip;
    NormaliseSegmentedIris(strip, result, CImageView(img.pixels.data(), img.width, img.height));
    EXPECT_EQ(result.upperEyelidFound, 1);
    EXPECT_EQ(result.lowerEyelidFound, 1);
    // At the top the lid edge lies 0.75 R = 93.75 above the centre: fraction (93.75 - 42) / 83 = 0.62,
    // first cleared row floor(80 * 0.62) - 4 = 45 (give or take the fitted curve).
    for (int column : {380, 388}) {
        for (int r = 50; r < 72; ++r) EXPECT_EQ(strip(column, r), 0) << column << " " << r;
        for (int r = 0; r < 40; ++r) EXPECT_NE(strip(column, r), 0) << column << " " << r;
    }
    // The sides (columns 0 and 256) are clear of both lids.
    for (int r = 0; r < 72; ++r) {
        EXPECT_NE(strip(0, r), 0) << r;
        EXPECT_NE(strip(256, r), 0) << r;
    }
}

TEST(Normaliser, RefusesResultWithoutBoundaries)
{
    std::vector<unsigned char> img(640 * 480, 100);
    CSegmentationResult result = CircleResult(320, 240, 42, 125);
    result.irisFound = 0;
    vigra::BImage strip;
    EXPECT_THROW(NormaliseSegmentedIris(strip, result, CImageView(img.data(), 640, 480)),
                 Segmentation::CSegmentationError);
}

// The arc masking no configuration uses still runs when switched on: a found arc's disc is cleared, and
// an arc that is not found clears nothing.
TEST(Normaliser, ArcMaskingWhenSwitchedOn)
{
    SyntheticEyeParams p = EyeOf(9);
    const GreyImage img = MakeSyntheticEye(p);
    const CSegmentationResult r = CircleResult(320, 240, 42, 125);
    CNormaliser n(r.pupilContour.ToPoints(512, Point2d{320, 240}), r.irisContour.ToPoints(512, Point2d{320, 240}));
    n.maskArcs = true;
    n.enhance = false;
    vigra::BImage strip;
    n.Run(strip, CImageView(img.pixels.data(), img.width, img.height));
    ASSERT_EQ(strip.width(), 512);
    const bool anyArc = n.upperArc.r > 0 || n.lowerArc.r > 0;
    EXPECT_EQ(CountZeros(strip) > 0, anyArc);
    if (n.lowerArc.r > 0) {
        EXPECT_EQ(strip(static_cast<int>(n.lowerArc.x), 71), 0);
    }
}

}  // namespace NormaliserTests
