/*
 * Tests the usable-iris measure and the rasterisers it is built on. UsableIrisPercentage fills the
 * ring between the iris and pupil circles, cuts away the eyelid sides, and counts the ring pixels
 * whose grey lies in the usable band. The tests compare its counts with an independent
 * midpoint-circle count, with masks from CountIrisPixels, and with single hand-placed pixels.
 * UsablePercentage turns the usable count and the ring area into a percentage rounded to two
 * places. The rasteriser tests pin down clipping, degenerate radii, ORing bits into byte masks,
 * size checks, and which rows a parabola fills.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <vigra/error.hxx>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/occlusion_masks.h"
#include "segmentation/usable_iris.h"

using namespace Corvane;

namespace {

// The fixed frame used by every ring test and by BruteForceDisc.
constexpr int kW = 640, kH = 480;

// Pixels the midpoint fill covers for centre (cx, cy) and radius r, counted independently: row cy +- u
// spans [cx - v, cx + v] for the largest v the midpoint walk reaches on that row.
std::vector<std::vector<bool>> BruteForceDisc(int cx, int cy, int r)
{
    std::vector<std::vector<bool>> in(kH, std::vector<bool>(kW, false));
    auto span = [&](int x0, int x1, int y) {
        if (y < 0 || y >= kH) return;
        for (int x = std::max(x0, 0); x <= std::min(x1, kW - 1); ++x) in[y][x] = true;
    };
    // Half-width of each row offset: the midpoint walk visits (u, v) and (v, u).
    std::vector<int> half(r + 1, -1);
    // Midpoint circle walk starting at (0, r) with decision value d = 1 - r. It traces one octant,
    // and the swapped update above mirrors it into the other.
    int u = 0, v = r, d = 1 - r;
    while (v >= u) {
        // A row offset can be reached more than once, so each keeps the widest half-width seen.
        half[v] = std::max(half[v], u);
        half[u] = std::max(half[u], v);
        ++u;
        // When d >= 0 the walk steps inward. Example for r = 2: it visits (0, 2) and (1, 2), then
        // v drops to 1 and the loop ends, leaving half-widths 2, 2 and 1 for row offsets 0, 1 and
        // 2.
        if (d >= 0) {
            --v;
            d += 2 * (u - v) + 1;
        } else {
            d += 2 * u + 1;
        }
    }
    for (int dy = 0; dy <= r; ++dy) {
        // Offsets the walk never reached stay at -1 and add no span.
        if (half[dy] < 0) continue;
        span(cx - half[dy], cx + half[dy], cy + dy);
        // Row offset 0 is spanned twice, which changes nothing because spans only set pixels to
        // true.
        span(cx - half[dy], cx + half[dy], cy - dy);
    }
    return in;
}

// Concentric circles at the frame centre with both boundaries marked found. Only harmonic 0 is set
// on each contour, and that is the value the tests read as the radius.
CSegmentationResult Eye(double irisR, double pupilR)
{
    CSegmentationResult r;
    r.pupilFound = 1;
    r.irisFound = 1;
    r.pupilCentreX = r.irisCentreX = 320.0;
    r.pupilCentreY = r.irisCentreY = 240.0;
    r.irisContour.SetHarmonic(0, irisR);
    r.pupilContour.SetHarmonic(0, pupilR);
    return r;
}

}  // namespace

// A uniform grey of 120 lies in the usable band, so every ring pixel is usable. The area, the
// returned count and the usable count must then all equal the brute-force ring, about 26389
// pixels.
TEST(UsableIris, CleanRingIsFullyUsableAndMatchesABruteForceCount)
{
    std::vector<unsigned char> image(kW * kH, 120);
    const CImageView view(image.data(), kW, kH);
    CUsableRange record;
    const int count = UsableIrisPercentage(record, Eye(100.0, 40.0), view);

    const auto iris = BruteForceDisc(320, 240, 100);
    const auto pupil = BruteForceDisc(320, 240, 40);
    int expected = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) expected += iris[y][x] && !pupil[y][x];
    EXPECT_EQ(record.annulusArea, expected);
    EXPECT_EQ(count, expected);
    EXPECT_EQ(record.usableCount, expected);
    EXPECT_EQ(UsablePercentage(record.usableCount, record.annulusArea), 100.0);
    // The ring is roughly pi (100^2 - 40^2).
    EXPECT_NEAR(expected, kPi * (100 * 100 - 40 * 40), 400);
}

TEST(UsableIris, UnusableGreysCountInTheAreaOnly)
{
    std::vector<unsigned char> image(kW * kH, 120);
    image[240 * kW + 390] = 0;    // in the ring
    image[240 * kW + 391] = 241;  // in the ring
    image[240 * kW + 392] = 255;  // in the ring
    image[240 * kW + 393] = 240;  // usable
    image[240 * kW + 394] = 1;    // usable
    image[10 * kW + 10] = 0;      // outside the ring: no effect
    CUsableRange record;
    UsableIrisPercentage(record, Eye(100.0, 40.0), CImageView(image.data(), kW, kH));
    // Only the three ring pixels at 0, 241 and 255 leave the usable count, so the band runs from 1
    // to 240; the area stays the same.
    EXPECT_EQ(record.usableCount, record.annulusArea - 3);
}

TEST(UsableIris, PupilLargerThanIrisLeavesAnEmptyRing)
{
    std::vector<unsigned char> image(kW * kH, 120);
    CUsableRange record;
    // With the pupil wider than the iris the ring is empty, and a zero area gives 0 percent.
    EXPECT_EQ(UsableIrisPercentage(record, Eye(40.0, 100.0), CImageView(image.data(), kW, kH)), 0);
    EXPECT_EQ(record.annulusArea, 0);
    EXPECT_EQ(UsablePercentage(record.usableCount, record.annulusArea), 0.0);
}

TEST(UsableIris, EyelidsOccludeTheirSide)
{
    std::vector<unsigned char> image(kW * kH, 120);
    const CImageView view(image.data(), kW, kH);
    CUsableRange clean;
    // Reference counts with no eyelids.
    UsableIrisPercentage(clean, Eye(100.0, 40.0), view);

    // Ring pixels on rows up to y, computed from the clean mask.
    vigra::BImage ringMask;
    CUsableRange scratch;
    // CountIrisPixels fills ringMask with the ring, which supplies the row counts to subtract in
    // each eyelid case.
    CountIrisPixels(scratch, ringMask, view, Eye(100.0, 40.0));
    auto rowsThrough = [&](int last) {
        int n = 0;
        for (int y = 0; y <= last && y < kH; ++y)
            for (int x = 0; x < kW; ++x) n += ringMask(x, y) != 0;
        return n;
    };

    // A curve {0, 0, c} is the row y = c. An upper lid removes the ring on that row and above it;
    // a lower lid removes the rows below it and keeps its own row. Values of 1e300 and -1e300 act
    // like rows far off the image.
    const struct {
        const char* name;
        bool upper, lower;
        CCurveCoefficients curve;
        int expectedCount;
    } cases[] = {
        {"lower below the image", false, true, {0, 0, 1000}, clean.usableCount},
        {"lower above the image", false, true, {0, 0, -5}, 0},
        {"upper y=10 misses the ring", true, false, {0, 0, 10}, clean.usableCount},
        {"upper y=200 covers the top", true, false, {0, 0, 200}, clean.usableCount - rowsThrough(200)},
        {"lower y=280 covers the bottom", false, true, {0, 0, 280}, rowsThrough(280)},
        {"upper far above the image", true, false, {0, 0, -1e300}, clean.usableCount},
        {"upper far below the image", true, false, {0, 0, 1e300}, 0},
    };
    for (const auto& c : cases) {
        CSegmentationResult eye = Eye(100.0, 40.0);
        eye.upperEyelidFound = c.upper;
        eye.lowerEyelidFound = c.lower;
        (c.upper ? eye.upperEyelid : eye.lowerEyelid) = c.curve;
        CUsableRange record;
        UsableIrisPercentage(record, eye, view);
        EXPECT_EQ(record.usableCount, c.expectedCount) << c.name;
        // Eyelids change only the usable count; the area is always that of the full ring.
        EXPECT_EQ(record.annulusArea, clean.annulusArea) << c.name;
    }
}

// Each of these throws CSegmentationError: a boundary not found, a view one byte shorter than
// width * height, an empty view, or a NaN centre.
TEST(UsableIris, RefusesMissingBoundariesAndShortViews)
{
    std::vector<unsigned char> image(kW * kH, 120);
    const CImageView view(image.data(), kW, kH);
    CUsableRange record;
    CSegmentationResult noPupil = Eye(100, 40);
    noPupil.pupilFound = 0;
    CSegmentationResult noIris = Eye(100, 40);
    noIris.irisFound = 0;
    EXPECT_THROW(UsableIrisPercentage(record, noPupil, view), Segmentation::CSegmentationError);
    EXPECT_THROW(UsableIrisPercentage(record, noIris, view), Segmentation::CSegmentationError);

    CImageView shortView(image.data(), kW, kH, image.size() - 1);
    EXPECT_THROW(UsableIrisPercentage(record, Eye(100, 40), shortView), Segmentation::CSegmentationError);
    EXPECT_THROW(UsableIrisPercentage(record, Eye(100, 40), CImageView()), Segmentation::CSegmentationError);

    CSegmentationResult nanIris = Eye(100, 40);
    nanIris.irisCentreX = std::nan("");
    EXPECT_THROW(UsableIrisPercentage(record, nanIris, view), Segmentation::CSegmentationError);
}

TEST(UsableIris, PercentageRounding)
{
    // Rounded to two decimals: 9999 / 10000 gives 99.99, 2 / 3 gives 66.67, and 1 / 30000 rounds
    // down to 0.
    const struct { int count, area; double percent; } cases[] = {
        {9999, 10000, 99.99}, {10000, 10000, 100.0}, {1, 30000, 0.0}, {0, 500, 0.0}, {2, 3, 66.67},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(UsablePercentage(c.count, c.area), c.percent) << c.count;
}

TEST(Rasterisers, MidpointFillsClipToTheImage)
{
    vigra::BImage image(20, 10, vigra::UInt8(0));
    FillCircleMidpoint(image, CCircleRecord{-2.7, 5.9, 4.9}, 7);  // centre (-2, 5), radius 4
    int n = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            if (image(x, y) == 7) {
                ++n;
                // With the centre at x -2 and radius 4 no filled pixel lies beyond x 2; the part
                // left of column 0 is clipped away.
                EXPECT_LE(x, 2);
            }
    EXPECT_GT(n, 0);
    // (2, 5) is the rightmost pixel on the centre row, and (3, 5) lies just past it.
    EXPECT_EQ(image(2, 5), 7);
    EXPECT_EQ(image(3, 5), 0);

    vigra::BImage single(5, 5, vigra::UInt8(0));
    // Radius 0 fills exactly the centre pixel.
    FillCircleMidpoint(single, CCircleRecord{2, 2, 0}, 1);
    int total = 0;
    for (auto it = single.begin(); it != single.end(); ++it) total += *it;
    EXPECT_EQ(total, 1);
    EXPECT_EQ(single(2, 2), 1);
    FillCircleMidpoint(single, CCircleRecord{2, 2, -1}, 9);  // negative radius: nothing
    EXPECT_EQ(single(2, 2), 1);

    vigra::BImage boolMask(5, 5, vigra::UInt8(0));
    // Radius 1 reaches (2, 1), one row above the centre, while the diagonal neighbour (1, 1) stays
    // clear.
    DrawFilledCircle(boolMask, CIntCircle{2, 2, 1});
    EXPECT_EQ(boolMask(2, 1), 1);
    EXPECT_EQ(boolMask(1, 1), 0);
    // A radius of 1 << 30 is refused with CSegmentationError rather than drawn.
    EXPECT_THROW(DrawFilledCircle(boolMask, CIntCircle{0, 0, 1 << 30}), Segmentation::CSegmentationError);

    FillRowSpanBool(boolMask, 3, 1, 4, 5);  // start beyond end: nothing
    EXPECT_EQ(boolMask(2, 4), 0);
    // A span from -3 to 99 is clamped to the image, so row 4 is set from column 0 to 4.
    FillRowSpanBool(boolMask, -3, 99, 4, 5);
    EXPECT_EQ(boolMask(0, 4), 1);
    EXPECT_EQ(boolMask(4, 4), 1);
}

TEST(Rasterisers, DiscIntoMaskOrsItsBit)
{
    std::vector<std::uint8_t> mask(7 * 5, 0x10);
    DrawDiscIntoMask({0x102, 3.0f, 2.0f, 1.0f}, mask.data(), 7, 5);  // only the low byte (0x02) counts
    EXPECT_EQ(mask[2 * 7 + 3], 0x12);
    EXPECT_EQ(mask[1 * 7 + 3], 0x12);  // distance exactly r
    EXPECT_EQ(mask[1 * 7 + 2], 0x10);  // distance sqrt 2
    int set = 0;
    for (auto v : mask) set += v == 0x12;
    // Five pixels are set, the centre and its four neighbours at distance 1. The rest of the mask
    // starts at 0x10, which shows the bit is ORed in, not written over.
    EXPECT_EQ(set, 5);
}

TEST(Rasterisers, ZeroWhereMaskedNeedsTwoImagesOfOneSize)
{
    // Any nonzero mask value zeroes the pixel, as the 3 at (1, 2) shows.
    vigra::BImage image(4, 3, vigra::UInt8(9)), mask(4, 3, vigra::UInt8(0));
    mask(1, 2) = 3;
    ZeroWhereMasked(image, mask);
    EXPECT_EQ(image(1, 2), 0);
    EXPECT_EQ(image(0, 2), 9);
    vigra::BImage empty;
    // An empty image, or two images of different sizes, fail vigra's precondition check.
    EXPECT_THROW(ZeroWhereMasked(empty, mask), vigra::PreconditionViolation);
    vigra::BImage other(3, 3);
    EXPECT_THROW(ZeroWhereMasked(image, other), vigra::PreconditionViolation);
}

TEST(Rasterisers, FillAboveParabolaMarksRowsThroughTheCurve)
{
    // lastRow holds, for columns x = 0, 1 and 2, the last row filled, with -1 for none. Rows from
    // 0 through the curve's rounded value are filled: 2.5 rounds to 3, and a huge value is clamped
    // to the last row, 7.
    const struct { const char* name; CCurveCoefficients curve; int lastRow[3]; } cases[] = {
        {"y = 10: rows 0 to 10", {0, 0, 10}, {10, 10, 10}},
        {"y = x: the curve's own row included", {0, 1, 0}, {0, 1, 2}},
        {"above the image: nothing", {0, 0, -1}, {-1, -1, -1}},
        {"rounded half away from zero", {0, 0, 2.5}, {3, 3, 3}},
        {"below the image: every row", {0, 0, 1e300}, {7, 7, 7}},
    };
    for (const auto& c : cases) {
        vigra::BImage image(3, 8, vigra::UInt8(0));
        FillAboveParabola(image, c.curve, 5);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 8; ++y)
                EXPECT_EQ(image(x, y), y <= c.lastRow[x] ? 5 : 0) << c.name << " at " << x << "," << y;
    }
    // A curve that is not a number, or infinite, is refused rather than filling or leaving the image.
    const double inf = std::numeric_limits<double>::infinity();
    for (const CCurveCoefficients& bad : {CCurveCoefficients{0, 0, std::nan("")}, CCurveCoefficients{0, 0, inf},
                                          CCurveCoefficients{0, 0, -inf}, CCurveCoefficients{inf, 0, 0}}) {
        vigra::BImage image(3, 8, vigra::UInt8(0));
        EXPECT_THROW(FillAboveParabola(image, bad, 5), Segmentation::CSegmentationError);
    }
}
