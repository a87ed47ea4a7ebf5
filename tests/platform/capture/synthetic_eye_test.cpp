/*
 * Checks the synthetic eye generator and its parts against measured image statistics instead of
 * fixed pixels. Helpers measure grey mean and spread over pixel regions, unwrap the iris ring
 * about the shifted centre into 720 half-degree columns, and search rotations of up to 12 degrees
 * for the best Pearson correlation. This lets tests tell captures of one eye apart from different
 * eyes. Further tests cover IrisTexture's range and seam, TissueLayout's radial warp, grey limits,
 * pupil placement, eyelids and lashes, parameter validation and the Gaussian noise source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/math_constants.h"
#include "platform/capture/iris_texture.h"
#include "platform/capture/synthetic_eye.h"
#include "testsupport/iris_block_statistics.h"

using namespace Platform::Capture;
using Corvane::GreyImage;
using Corvane::testsupport::IrisBlockStatistics;
using Corvane::testsupport::MeasureIrisBlocks;

namespace {

using Corvane::kPi;

// The image centre is the eye position plus the per-capture shift; the region tests measure about
// this point.
double CentreX(const SyntheticEyeParams& p) { return p.eyeX + p.shiftX; }
double CentreY(const SyntheticEyeParams& p) { return p.eyeY + p.shiftY; }

struct Stats {
    double mean = 0, sd = 0;
    int count = 0;
};

template <class Pred>
Stats StatsWhere(const GreyImage& image, Pred pred)
{
    // Sum and sum of squares are gathered in one pass. The variance is the mean square minus the
    // squared mean, clamped at 0 because rounding can make it slightly negative for a flat region,
    // where sqrt would give NaN. With no matching pixel, every field stays 0.
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (pred(x, y)) {
                sum += image.at(x, y);
                sum2 += double(image.at(x, y)) * image.at(x, y);
                ++n;
            }
    Stats s;
    s.count = n;
    if (n > 0) {
        s.mean = sum / n;
        s.sd = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
    }
    return s;
}

// Iris ring of an eye unwrapped about its own (shifted) centre, as the normaliser does: rows run evenly from
// the pupil to the limbus (clear of both edges), columns are half-degree steps.
constexpr int kAngles = 720;

std::vector<std::vector<double>> UnwrapIris(const GreyImage& image, const SyntheticEyeParams& p)
{
    // Bilinear sampling weights the four neighbours by distance; at (10.25, 5.5) pixel (10, 5)
    // gets 0.75 * 0.5 = 0.375. It reads x0 + 1 and y0 + 1, so each sample point needs a neighbour
    // to its right and below.
    auto bilinear = [&](double x, double y) {
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (1 - fy) * ((1 - fx) * image.at(x0, y0) + fx * image.at(x0 + 1, y0)) +
               fy * ((1 - fx) * image.at(x0, y0 + 1) + fx * image.at(x0 + 1, y0 + 1));
    };
    std::vector<std::vector<double>> rows;
    // t runs from 0.08 to 0.92 in steps of 0.02, giving 43 rows between the pupil and iris radii.
    for (double t = 0.08; t < 0.93; t += 0.02) {
        const double r = p.pupilRadius + t * (p.irisRadius - p.pupilRadius);
        std::vector<double> row(kAngles);
        for (int k = 0; k < kAngles; ++k) {
            const double a = 2 * kPi * k / kAngles;
            row[k] = bilinear(CentreX(p) + r * std::cos(a), CentreY(p) + r * std::sin(a));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Pearson correlation of b(angle) with a(angle + offset).
double Correlation(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b, int offset)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        for (int k = 0; k < kAngles; ++k) {
            // Column k of b pairs with column k + offset of a, wrapped into 0..719 even for
            // negative offsets: for k = 3 and offset -24, ((3 - 24) % 720 + 720) % 720 = 699. Rows
            // are paired only up to the shorter ring.
            const double va = a[r][((k + offset) % kAngles + kAngles) % kAngles], vb = b[r][k];
            sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb, ++n;
        }
    const double cov = sab / n - sa / n * sb / n;
    return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

struct BestMatch {
    double correlation = -1;
    double offsetDeg = 0;
};

// Best correlation over angular offsets of up to +-12 degrees, as a matcher searching rotations would.
BestMatch BestOverRotations(const GreyImage& imageA, const SyntheticEyeParams& a, const GreyImage& imageB,
                            const SyntheticEyeParams& b)
{
    const auto ua = UnwrapIris(imageA, a), ub = UnwrapIris(imageB, b);
    BestMatch best;
    // s from -24 to 24 covers plus or minus 12 degrees in half-degree steps, and s * 360 / 720
    // converts a step to degrees, so s = -6 is -3 degrees. The strict comparison keeps the first,
    // most negative offset on a tie.
    for (int s = -24; s <= 24; ++s) {
        const double c = Correlation(ua, ub, s);
        if (c > best.correlation) best = {c, s * 360.0 / kAngles};
    }
    return best;
}

// Gives a copy of the parameters the standard upper and lower lids, sized from its iris radius.
SyntheticEyeParams WithLids(SyntheticEyeParams p)
{
    p.upperLid = StandardUpperLid(p.irisRadius);
    p.lowerLid = StandardLowerLid(p.irisRadius);
    return p;
}

}  // namespace

// The default parameters give a 640 x 480 image centred at (320, 240). The region masks stay clear
// of the pupil and iris edges, and the pupil mask also excludes the highlight, so the ramps
// between regions do not mix into the statistics.
TEST(SyntheticEye, StandardEyeHasTheAgreedRegions)
{
    const SyntheticEyeParams p;
    const GreyImage eye = MakeSyntheticEye(p);
    ASSERT_EQ(eye.width, 640);
    ASSERT_EQ(eye.height, 480);

    // Pupil uniform at 22 (no noise) away from its edge and the highlight; highlight 255 at (+10, -12).
    const Stats pupil = StatsWhere(eye, [](int x, int y) {
        return std::hypot(x - 320, y - 240) < 40 && std::hypot(x - 330, y - 228) > 7;
    });
    EXPECT_EQ(pupil.mean, 22);
    EXPECT_EQ(pupil.sd, 0);
    EXPECT_EQ(eye.at(330, 228), 255);
    EXPECT_NEAR(StatsWhere(eye, [](int x, int y) { return std::hypot(x - 330, y - 228) <= 4; }).mean, 255, 0.01);

    const Stats iris = StatsWhere(eye, [](int x, int y) {
        const double r = std::hypot(x - 320, y - 240);
        return r > 45 && r < 122;
    });
    EXPECT_NEAR(iris.mean, 105, 3);
    EXPECT_GT(iris.sd, 8);  // texture plus noise: a visible pattern, not a flat disc

    const Stats sclera = StatsWhere(eye, [](int x, int y) { return std::hypot(x - 320, y - 240) > 130; });
    EXPECT_NEAR(sclera.mean, 170, 0.5);
    EXPECT_NEAR(sclera.sd, 6, 0.2);  // the Gaussian noise has the asked-for sigma
}

TEST(SyntheticEye, SameParametersGiveTheSameImage)
{
    // Generation is deterministic: the same parameters, with and without lids, give identical
    // pixels.
    for (const SyntheticEyeParams& p : {EyeOf(7), WithLids(CaptureOf(3, 2))}) {
        EXPECT_EQ(MakeSyntheticEye(p).pixels, MakeSyntheticEye(p).pixels);
    }
    // Capture parameters are a function of the eye and the capture index only.
    const SyntheticEyeParams a = CaptureOf(11, 4), b = CaptureOf(11, 4);
    EXPECT_EQ(a.shiftX, b.shiftX);
    EXPECT_EQ(a.rotationDeg, b.rotationDeg);
    EXPECT_EQ(a.noiseSeed, b.noiseSeed);
}

TEST(SyntheticEye, NoiseSeedChangesOnlyTheNoise)
{
    // Only the noise seed differs. More than half the pixels must change, none within radius 41 of
    // the centre (the pupil gets no noise), and the differences must average near zero.
    SyntheticEyeParams a = EyeOf(5), b = EyeOf(5);
    b.noiseSeed = 6;
    const GreyImage ia = MakeSyntheticEye(a), ib = MakeSyntheticEye(b);
    int differing = 0, differingInPupil = 0;
    double sumDiff = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int d = ia.at(x, y) - ib.at(x, y);
            if (d == 0) continue;
            ++differing;
            sumDiff += d;
            if (std::hypot(x - 320, y - 240) < 41) ++differingInPupil;
        }
    EXPECT_GT(differing, 640 * 480 / 2);
    EXPECT_EQ(differingInPupil, 0);
    EXPECT_NEAR(sumDiff / differing, 0, 0.2);  // zero-mean noise
}

TEST(SyntheticEye, CapturesOfOneEyeDifferButShareTheTexture)
{
    // For each eye, three captures are checked: the texture seed equals the eye, the shift is 1 to
    // 3 px, the rotation is within 5 degrees, the pupil is within 2 px of 42 with the dilation
    // making up the difference, and the warp is 3.5 with a new warp seed per capture. Every pair
    // of captures must differ in pixels yet correlate above 0.45 at an offset that matches their
    // rotation difference within a degree.
    const std::uint32_t eyes[] = {1, 2, 99};
    for (std::uint32_t seed : eyes) {
        std::vector<SyntheticEyeParams> params;
        std::vector<GreyImage> images;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const SyntheticEyeParams p = CaptureOf(seed, k);
            EXPECT_EQ(p.textureSeed, seed);
            const double shift = std::hypot(p.shiftX, p.shiftY);
            EXPECT_GE(shift, 1.0);
            EXPECT_LE(shift, 3.0);
            EXPECT_LE(std::abs(p.rotationDeg), 5.0);
            // The pupil changes a little and the tissue follows it: the pattern stays laid on the rest pupil.
            EXPECT_LE(std::abs(p.pupilRadius - 42), 2.0);
            EXPECT_DOUBLE_EQ(p.pupilRadius - p.pupilDilation, 42);
            EXPECT_EQ(p.tissueWarp, 3.5);
            for (const SyntheticEyeParams& earlier : params) EXPECT_NE(p.tissueWarpSeed, earlier.tissueWarpSeed);
            params.push_back(p);
            images.push_back(MakeSyntheticEye(p));
        }
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                EXPECT_NE(images[i].pixels, images[j].pixels) << "eye " << seed;
                const BestMatch m = BestOverRotations(images[i], params[i], images[j], params[j]);
                // The texture's spread (about 7 grey) against the fresh noise (sigma 6) of each capture would
                // give about 0.7; the tissue lying differently takes it to 0.55 - 0.65. Different eyes stay
                // below 0.3 (next test).
                EXPECT_GT(m.correlation, 0.45) << "eye " << seed << " captures " << i << "," << j;
                // Turning the eye is a shift of the texture in angle, by the difference of the rotations.
                EXPECT_NEAR(m.offsetDeg, params[i].rotationDeg - params[j].rotationDeg, 1.0);
            }
    }
}

TEST(SyntheticEye, DifferentEyesDoNotCorrelate)
{
    // Different eyes at their first capture must stay below 0.3 even at the best of the 49
    // rotation offsets.
    const std::uint32_t pairs[][2] = {{1, 2}, {2, 3}, {5, 1000}};
    for (const auto& pair : pairs) {
        const SyntheticEyeParams a = CaptureOf(pair[0], 0), b = CaptureOf(pair[1], 0);
        const BestMatch m = BestOverRotations(MakeSyntheticEye(a), a, MakeSyntheticEye(b), b);
        EXPECT_LT(m.correlation, 0.3) << pair[0] << " vs " << pair[1];
    }
}

// The texture varies in broad patches, as a real near-infrared iris does: over 10 px blocks of the ring,
// neighbouring blocks correlate at about 0.5 and the block means spread by about 5 grey. A texture of fine
// detail alone (neighbours uncorrelated) fills the iris with edges that the eyelid search takes for a lid.
TEST(SyntheticEye, TextureVariesInBroadPatches)
{
    // Noise is off, so only the texture is measured, over the ring from 6 px outside the pupil to
    // 6 px inside the limbus, and more than 200 blocks are required.
    for (std::uint32_t seed : {1u, 2u, 99u, 123456u}) {
        SyntheticEyeParams p = EyeOf(seed);
        p.noiseSigma = 0;
        const IrisBlockStatistics blocks =
            MeasureIrisBlocks(MakeSyntheticEye(p), p.eyeX, p.eyeY, p.pupilRadius + 6, p.irisRadius - 6);
        ASSERT_GT(blocks.blocks, 200);
        EXPECT_GT(blocks.neighbourCorrelation, 0.4) << "eye " << seed;
        EXPECT_LT(blocks.neighbourCorrelation, 0.7) << "eye " << seed;
        EXPECT_GT(blocks.blockStd, 4.0) << "eye " << seed;
        EXPECT_LT(blocks.blockStd, 6.5) << "eye " << seed;
    }
}

TEST(IrisTexture, StaysInsideItsBoundsAndClosesOnItself)
{
    for (std::uint32_t seed : {1u, 77u}) {
        // Samples t from -0.3 to 1.3, beyond the ring on both sides, at 720 angles. Every value
        // must lie strictly between -1 and 1, and adding a full turn to the angle may change it by
        // no more than 1e-6. Inside the ring (t from 0 to 1), the mean must be near 0 and the RMS
        // near 1/3.
        const IrisTexture texture(seed, 42, 125);
        double sum = 0, sum2 = 0, worstSeam = 0;
        int n = 0;
        for (double t = -0.3; t <= 1.3; t += 0.01)
            for (int k = 0; k < 720; ++k) {
                const double a = 2 * kPi * k / 720, v = texture.At(t, a);
                ASSERT_GT(v, -1);
                ASSERT_LT(v, 1);
                worstSeam = std::max(worstSeam, std::abs(v - texture.At(t, a + 2 * kPi)));
                if (t >= 0 && t <= 1) sum += v, sum2 += v * v, ++n;
            }
        EXPECT_LT(worstSeam, 1e-6);
        EXPECT_NEAR(sum / n, 0, 0.02);
        EXPECT_NEAR(std::sqrt(sum2 / n), 1.0 / 3, 0.05);
    }
}

TEST(TissueLayout, KeepsTheMarginsAndWarpsTheMiddleByTheAskedAmount)
{
    // With warp 0 the layout is even: a radius a quarter of the way across the 80 px ring maps to
    // 0.25, and 8 px beyond the limbus maps to 1 + 8 / 80 = 1.1. With warp 3.5, each seed must
    // keep the pupil at 0 and the limbus at 1 at every angle, rise strictly with radius, and move
    // the mid-ring point by 3.5 px RMS over 360 angles.
    const double pupil = 40, iris = 120, width = iris - pupil;
    const TissueLayout even(pupil, iris, 0, 1);
    EXPECT_DOUBLE_EQ(even.PositionAt(pupil + 0.25 * width, 0.6, 0.8), 0.25);
    EXPECT_DOUBLE_EQ(even.PositionAt(iris + 8, 1, 0), 1.1);  // beyond the ring: an even stretch

    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const TissueLayout warped(pupil, iris, 3.5, seed);
        double sum2 = 0;
        for (int k = 0; k < 360; ++k) {
            const double a = 2 * kPi * k / 360, c = std::cos(a), s = std::sin(a);
            EXPECT_NEAR(warped.PositionAt(pupil, c, s), 0, 1e-12);
            EXPECT_NEAR(warped.PositionAt(iris, c, s), 1, 1e-12);
            double previous = -1;
            for (double r = pupil - 5; r <= iris + 5; r += 0.5) {  // never folds
                const double t = warped.PositionAt(r, c, s);
                ASSERT_GT(t, previous) << "seed " << seed << " angle " << k << " r " << r;
                previous = t;
            }
            // Converts the mid-ring position into a pixel displacement: a position of 0.52 there
            // is 0.02 * 80 = 1.6 px.
            const double shift = (warped.PositionAt(pupil + width / 2, c, s) - 0.5) * width;  // px
            sum2 += shift * shift;
        }
        EXPECT_NEAR(std::sqrt(sum2 / 360), 3.5, 0.01) << "seed " << seed;
    }
    // Different seeds warp differently.
    const TissueLayout a(pupil, iris, 3.5, 1), b(pupil, iris, 3.5, 2);
    EXPECT_NE(a.PositionAt(80, 1, 0), b.PositionAt(80, 1, 0));
}

// A wider pupil stretches the tissue: unwrapped from pupil to limbus, the dilated eye shows the pattern of
// the eye at rest.
TEST(SyntheticEye, DilatedPupilStretchesThePattern)
{
    // The dilated eye has a pupil of 50 with dilation 8, so its pupil at rest is 50 - 8 = 42. With
    // noise off, unwrapping both rings from pupil to limbus must correlate above 0.9, while a
    // different texture seed stays below 0.3.
    SyntheticEyeParams rest = EyeOf(21);
    rest.noiseSigma = 0;
    SyntheticEyeParams dilated = rest;
    dilated.pupilRadius = 50;
    dilated.pupilDilation = 8;
    SyntheticEyeParams other = rest;
    other.textureSeed = 22;
    const GreyImage restImage = MakeSyntheticEye(rest);
    EXPECT_GT(BestOverRotations(restImage, rest, MakeSyntheticEye(dilated), dilated).correlation, 0.9);
    EXPECT_LT(BestOverRotations(restImage, rest, MakeSyntheticEye(other), other).correlation, 0.3);
}

TEST(SyntheticEye, GreyLevelsStayInsideTheirLimits)
{
    struct Case {
        const char* name;
        SyntheticEyeParams params;
    };
    SyntheticEyeParams noisy = EyeOf(4);
    noisy.noiseSigma = 40;  // the clamps, not luck, keep the limits
    SyntheticEyeParams bright = EyeOf(8);
    bright.irisGrey = 190;
    bright.textureAmplitude = 30;
    bright.scleraGrey = 235;
    bright.highlights.push_back({-15, 10, 4, 250});
    SyntheticEyeParams lashes = WithLids(EyeOf(9));
    lashes.upperLid->lashCount = 40;
    const Case cases[] = {{"standard", EyeOf(1)}, {"capture", CaptureOf(2, 5)}, {"noisy", noisy},
                          {"bright", bright},     {"lids", WithLids(EyeOf(3))}, {"lashes", lashes}};

    // Inside the iris, clear of the edge ramps and of lid rows, each pixel must lie within
    // kIrisGreyMin..kIrisGreyMax. Anywhere in the image, a pixel brighter than
    // kMaxNonHighlightGrey must fall within a highlight disc widened by the ramp.
    for (const Case& c : cases) {
        const SyntheticEyeParams& p = c.params;
        const GreyImage eye = MakeSyntheticEye(p);
        const double cx = CentreX(p), cy = CentreY(p);
        for (int y = 0; y < eye.height; ++y)
            for (int x = 0; x < eye.width; ++x) {
                const int v = eye.at(x, y);
                const double r = std::hypot(x - cx, y - cy);
                // When any lid exists, rows more than half the iris radius above or below the
                // centre may lie under it, so they are exempt from the iris limits.
                const bool lidded = (p.upperLid || p.lowerLid) && std::abs(y - cy) > 0.5 * p.irisRadius;
                if (r > p.pupilRadius + p.edgeRamp && r < p.irisRadius - p.edgeRamp && !lidded) {
                    ASSERT_GE(v, kIrisGreyMin) << c.name << " at " << x << "," << y;
                    ASSERT_LE(v, kIrisGreyMax) << c.name << " at " << x << "," << y;
                }
                if (v > kMaxNonHighlightGrey) {
                    bool onHighlight = false;
                    for (const Highlight& h : p.highlights)
                        onHighlight |= std::hypot(x - cx - h.dx, y - cy - h.dy) <= h.radius + p.edgeRamp;
                    ASSERT_TRUE(onHighlight) << c.name << ": " << v << " at " << x << "," << y;
                }
            }
    }
}

// With a flat iris and no highlight, every pixel darker than the iris grey 105 belongs to the
// pupil. The weighted centroid must sit at the centre plus shift plus offset, and the total weight
// must match the disc area within 1%; for radius 42 that area is about 5542 px.
TEST(SyntheticEye, ShiftAndPupilOffsetPlaceThePupil)
{
    struct Case {
        double shiftX, shiftY, offsetX, offsetY, radius;
    };
    const Case cases[] = {{0, 0, 0, 0, 42}, {2.5, -1.5, 0, 0, 42}, {-3, 2, 4, -2, 30}, {0, 0, -6, 3, 55}};
    for (const Case& c : cases) {
        SyntheticEyeParams p;
        p.highlights.clear();
        p.noiseSigma = 0;
        p.textureAmplitude = 0;  // a flat iris: darkness below it is then exactly the pupil's coverage
        p.shiftX = c.shiftX;
        p.shiftY = c.shiftY;
        p.pupilOffsetX = c.offsetX;
        p.pupilOffsetY = c.offsetY;
        p.pupilRadius = c.radius;
        const GreyImage eye = MakeSyntheticEye(p);
        double mass = 0, mx = 0, my = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // A pixel of 22 weighs 1 and one of 105 or brighter weighs 0, so a pixel half
                // covered by the pupil weighs about one half.
                const double w = std::max(0.0, 105.0 - eye.at(x, y)) / (105.0 - 22.0);
                mass += w, mx += w * x, my += w * y;
            }
        EXPECT_NEAR(mx / mass, 320 + c.shiftX + c.offsetX, 0.1);
        EXPECT_NEAR(my / mass, 240 + c.shiftY + c.offsetY, 0.1);
        EXPECT_NEAR(mass, kPi * c.radius * c.radius, 0.01 * kPi * c.radius * c.radius);
    }
}

// With lids, a flat iris and no noise, and the eye shifted by (2, -1), five columns are checked.
// Rows more than 1.5 px beyond either parabola edge must be lid grey 70, and rows more than 1.5 px
// inside both edges must not be. Each edge is at cy + apexY + curvature * (x - cx)^2.
TEST(SyntheticEye, EyelidsCoverTheRowsOfTheirParabolas)
{
    SyntheticEyeParams p = WithLids(EyeOf(1));
    p.noiseSigma = 0;
    p.textureAmplitude = 0;
    p.shiftX = 2;
    p.shiftY = -1;
    const GreyImage eye = MakeSyntheticEye(p);
    const double cx = CentreX(p), cy = CentreY(p);
    const Eyelid& up = *p.upperLid;
    const Eyelid& low = *p.lowerLid;

    for (int x : {200, 260, 322, 380, 440}) {
        const double upperEdge = cy + up.apexY + up.curvature * (x - cx) * (x - cx);
        const double lowerEdge = cy + low.apexY + low.curvature * (x - cx) * (x - cx);
        // Rows clear of the ramps: lid grey on the lid side, anything else on the other.
        for (int y = 0; y < 480; ++y) {
            const bool onUpper = y < upperEdge - 1.5, onLower = y > lowerEdge + 1.5;
            const bool clear = y > upperEdge + 1.5 && y < lowerEdge - 1.5;
            if (onUpper || onLower) {
                ASSERT_EQ(eye.at(x, y), 70) << x << "," << y;
            } else if (clear) {
                ASSERT_NE(eye.at(x, y), 70) << x << "," << y;
            }
        }
    }
    // Without lids, the same rows show the eye.
    SyntheticEyeParams open = p;
    open.upperLid.reset();
    open.lowerLid.reset();
    const GreyImage bare = MakeSyntheticEye(open);
    // Column 322 is the shifted centre column. Row 0 lies outside the iris, and row 140 is 99 px
    // above the centre row 239, inside the flat iris.
    EXPECT_EQ(bare.at(322, 0), 170);
    EXPECT_EQ(bare.at(322, 140), 105);
}

// Only pixels that differ from the lashless image are checked. They must hang from the upper lid
// edge (at most 4 px above it), reach no further than 1.4 lash lengths plus 2 below it, and stay
// within 0.8 iris radii plus one lash length of the centre column. More than 100 of them must be
// exactly lash grey.
TEST(SyntheticEye, LashesReachFromTheLidIntoTheEye)
{
    SyntheticEyeParams bare = WithLids(EyeOf(1));
    SyntheticEyeParams p = bare;
    p.upperLid->lashCount = 30;
    const GreyImage withLashes = MakeSyntheticEye(p), without = MakeSyntheticEye(bare);
    const Eyelid& up = *p.upperLid;
    int lashPixels = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (withLashes.at(x, y) == without.at(x, y)) continue;
            const double edge = 240 + up.apexY + up.curvature * (x - 320) * (x - 320);
            EXPECT_GT(y, edge - 4) << x << "," << y;                        // hanging from the lid edge
            EXPECT_LT(y, edge + 1.4 * up.lashLength + 2) << x << "," << y;  // no longer than the longest lash
            EXPECT_LT(std::abs(x - 320), 0.8 * p.irisRadius + up.lashLength) << x << "," << y;
            lashPixels += withLashes.at(x, y) == up.lashGrey;
        }
    EXPECT_GT(lashPixels, 100);
}

TEST(SyntheticEye, RefusesUnsoundParameters)
{
    // with starts from default parameters and applies one change, so each case breaks a single
    // rule, and each must make MakeSyntheticEye throw invalid_argument.
    auto with = [](auto change) {
        SyntheticEyeParams p;
        change(p);
        return p;
    };
    const SyntheticEyeParams bad[] = {
        with([](SyntheticEyeParams& p) { p.width = 0; }),
        with([](SyntheticEyeParams& p) { p.height = 40000; }),
        with([](SyntheticEyeParams& p) { p.pupilRadius = -1; }),
        with([](SyntheticEyeParams& p) { p.irisRadius = std::numeric_limits<double>::quiet_NaN(); }),
        with([](SyntheticEyeParams& p) { p.pupilGrey = 256; }),
        with([](SyntheticEyeParams& p) { p.irisGrey = 30; }),
        with([](SyntheticEyeParams& p) { p.textureAmplitude = 120; }),
        with([](SyntheticEyeParams& p) { p.noiseSigma = -2; }),
        with([](SyntheticEyeParams& p) { p.shiftX = std::numeric_limits<double>::infinity(); }),
        with([](SyntheticEyeParams& p) { p.highlights[0].grey = -1; }),
        with([](SyntheticEyeParams& p) { p.upperLid = Eyelid{}; p.upperLid->lashCount = -1; }),
        with([](SyntheticEyeParams& p) { p.pupilDilation = 43; }),  // a pupil of -1 px at rest
        with([](SyntheticEyeParams& p) { p.pupilDilation = std::numeric_limits<double>::quiet_NaN(); }),
        with([](SyntheticEyeParams& p) { p.tissueWarp = -1; }),
    };
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(MakeSyntheticEye(bad[i]), std::invalid_argument) << "case " << i;
}

TEST(SyntheticEye, GaussianSourceIsStandardNormal)
{
    // 200000 draws with seed 42 must have a mean of 0 and a mean square of 1, each within 0.01.
    // About 4.55% of draws must lie beyond two standard deviations, which is the two-sided tail of
    // the standard normal.
    GaussianSource g(42);
    const int n = 200000;
    double sum = 0, sum2 = 0;
    int beyond2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = g.Next();
        sum += v, sum2 += v * v;
        beyond2 += std::abs(v) > 2;
    }
    EXPECT_NEAR(sum / n, 0, 0.01);
    EXPECT_NEAR(sum2 / n, 1, 0.01);
    EXPECT_NEAR(double(beyond2) / n, 0.0455, 0.003);
}
