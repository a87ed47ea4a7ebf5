#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "segmentation/segmentation_entry.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace SegmentationEntryTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

CImageView ViewOf(const GreyImage& img) { return CImageView(img.pixels.data(), img.width, img.height); }

// The copy of a region at 1 / factor size, by block averages.
std::vector<unsigned char> Reduced(const GreyImage& img, int x0, int y0, int w, int h, int factor)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(w / factor) * (h / factor));
    for (int y = 0; y < h / factor; ++y)
        for (int x = 0; x < w / factor; ++x) {
            int sum = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) sum += img.at(x0 + x * factor + dx, y0 + y * factor + dy);
            out[static_cast<std::size_t>(y) * (w / factor) + x] = static_cast<unsigned char>(sum / (factor * factor));
        }
    return out;
}

// The eye check's buffer: the frame, then the region row by row (unless it is the whole frame), then the
// region at half and quarter size.
std::vector<unsigned char> PackedBuffer(const GreyImage& img, const CSegmentationRegion& region)
{
    const bool whole = region.x0 == 0 && region.y0 == 0 && region.x1 == 0 && region.y1 == 0;
    const int x0 = whole ? 0 : region.x0, y0 = whole ? 0 : region.y0;
    const int w = whole ? img.width : region.x1 - region.x0, h = whole ? img.height : region.y1 - region.y0;
    std::vector<unsigned char> buffer(img.pixels.begin(), img.pixels.end());
    if (!whole) {
        const std::vector<unsigned char> cut = Reduced(img, x0, y0, w, h, 1);
        buffer.insert(buffer.end(), cut.begin(), cut.end());
    }
    for (int factor : {2, 4}) {
        const std::vector<unsigned char> copy = Reduced(img, x0, y0, w, h, factor);
        buffer.insert(buffer.end(), copy.begin(), copy.end());
    }
    return buffer;
}

// Whether the strip pixel (i, r) samples a point the drawn lids cover (more than `margin` px inside), is
// clear of them by more than `margin` px, or lies near an edge (0).
int LidSide(const SyntheticEyeParams& p, const CSegmentationResult& r, int i, int row, double margin)
{
    const double t = 2 * kPi * i / 512;
    const double f = (4.0 + row) / 79.0;
    const double pr = r.pupilContour.FindHarmonic(0), ir = r.irisContour.FindHarmonic(0);
    const double px = r.pupilCentreX + pr * std::cos(t), py = r.pupilCentreY + pr * std::sin(t);
    const double qx = r.irisCentreX + ir * std::cos(t), qy = r.irisCentreY + ir * std::sin(t);
    const double x = px + f * (qx - px), y = py + f * (qy - py);
    const double ex = p.eyeX + p.shiftX, ey = p.eyeY + p.shiftY;
    double inside = -1e9;
    if (p.upperLid) inside = std::max(inside, (ey + p.upperLid->apexY + p.upperLid->curvature * (x - ex) * (x - ex)) - y);
    if (p.lowerLid) inside = std::max(inside, y - (ey + p.lowerLid->apexY + p.lowerLid->curvature * (x - ex) * (x - ex)));
    return inside > margin ? 1 : inside < -margin ? -1 : 0;
}

bool SameImage(const vigra::BImage& a, const vigra::BImage& b)
{
    return a.width() == b.width() && a.height() == b.height() && std::equal(a.begin(), a.end(), b.begin());
}

struct EyeCase {
    const char* name;
    double pupilRadius, irisRadius, shiftX, shiftY;
    bool lids;
    std::uint32_t seed;
};

const EyeCase kEyes[] = {
    {"standard", 42, 125, 0, 0, false, 61},
    {"off-centre", 40, 115, -80, 35, false, 62},
    {"small pupil", 24, 110, 50, -30, false, 63},
    {"large pupil", 64, 150, 20, 10, false, 64},
    {"with eyelids", 42, 125, 0, 0, true, 65},
    {"off-centre with eyelids", 38, 120, 45, 20, true, 66},
};

SyntheticEyeParams Params(const EyeCase& t)
{
    SyntheticEyeParams p = EyeOf(t.seed);
    p.pupilRadius = t.pupilRadius;
    p.irisRadius = t.irisRadius;
    p.shiftX = t.shiftX;
    p.shiftY = t.shiftY;
    if (t.lids) {
        p.upperLid = StandardUpperLid(p.irisRadius);
        p.lowerLid = StandardLowerLid(p.irisRadius);
    }
    return p;
}

// A finder that answers from a script, or throws what it is given.
template <class Thrown>
class CThrowingFinder : public CFinder {
public:
    explicit CThrowingFinder(Thrown t) : thrown(t) {}
    void Find(CSegmentationResult&, CImageView) override { throw thrown; }
    Thrown thrown;
};

class CFixedFinder : public CFinder {
public:
    CFixedFinder(bool pupil, bool iris) : m_pupil(pupil), m_iris(iris) {}
    void Find(CSegmentationResult& r, CImageView) override
    {
        r.pupilFound = m_pupil;
        r.irisFound = m_iris;
        r.pupilCentreX = r.irisCentreX = 320;
        r.pupilCentreY = r.irisCentreY = 240;
        r.pupilContour.SetHarmonic(0, 42);
        r.irisContour.SetHarmonic(0, 125);
        r.upperEyelidFound = 1;  // no search: coefficients 0 cut nothing
    }

private:
    bool m_pupil, m_iris;
};

}  // namespace

// The default path on synthetic eyes: both boundaries within tolerance, a 512 x 72 strip whose zeros are
// exactly the lid-covered samples, and the usable percentage.
TEST(SegmentAndNormalise, SyntheticEyes)
{
    for (const EyeCase& t : kEyes) {
        SCOPED_TRACE(t.name);
        const SyntheticEyeParams p = Params(t);
        const GreyImage img = MakeSyntheticEye(p);
        vigra::BImage strip;
        CSegmentationResult r;
        double percentage = 0;
        ASSERT_TRUE(SegmentAndNormalise(strip, r, &percentage, ViewOf(img), kDeviceDefault, kCameraKindNone, CSegmentationRegion{}));
        const double ex = p.eyeX + p.shiftX, ey = p.eyeY + p.shiftY;
        EXPECT_NEAR(r.pupilCentreX, ex, 2.0);
        EXPECT_NEAR(r.pupilCentreY, ey, 2.0);
        EXPECT_NEAR(r.pupilContour.FindHarmonic(0), p.pupilRadius, 3.0);
        EXPECT_NEAR(r.irisCentreX, ex, 2.0);
        EXPECT_NEAR(r.irisCentreY, ey, 2.0);
        EXPECT_NEAR(r.irisContour.FindHarmonic(0), p.irisRadius, 3.0);
        ASSERT_EQ(strip.width(), 512);
        ASSERT_EQ(strip.height(), 72);
        EXPECT_EQ(r.finderName, "");

        int covered = 0, wrong = 0;
        for (int i = 0; i < 512; ++i)
            for (int row = 0; row < 72; ++row) {
                const int side = LidSide(p, r, i, row, 3.0);
                const bool zero = strip(i, row) == 0;
                covered += side > 0;
                if ((side > 0 && !zero) || (side < 0 && zero)) ++wrong;
            }
        if (t.lids) {
            EXPECT_EQ(r.upperEyelidFound, 1);
            EXPECT_EQ(r.lowerEyelidFound, 1);
            EXPECT_GT(covered, 2000);
            EXPECT_LT(percentage, 90.0);
            EXPECT_GT(percentage, 40.0);
        } else {
            EXPECT_EQ(r.upperEyelidFound, 0);
            EXPECT_EQ(r.lowerEyelidFound, 0);
            EXPECT_EQ(covered, 0);
            EXPECT_GE(percentage, 95.0);
        }
        // Samples well inside or well clear of a lid are zero exactly when covered (a column or so may
        // differ where the cut meets the lid edge at a glancing angle).
        EXPECT_LT(wrong, 150) << "of " << covered << " covered";
    }
}

// The real eye image of the fixtures: boundaries within the tolerance its README gives, the upper lid
// (lashes) found.
TEST(SegmentAndNormalise, FixtureEye)
{
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "no fixture at " << path;
    const GreyImage img = LoadGreyImage(path);
    vigra::BImage strip;
    CSegmentationResult r;
    double percentage = 0;
    ASSERT_TRUE(SegmentAndNormalise(strip, r, &percentage, ViewOf(img), kDeviceDefault, kCameraKindNone, CSegmentationRegion{}));
    EXPECT_NEAR(r.pupilCentreX, 328, 3.0);
    EXPECT_NEAR(r.pupilCentreY, 233, 3.0);
    EXPECT_NEAR(r.pupilContour.FindHarmonic(0), 62, 3.0);
    EXPECT_NEAR(r.irisCentreX, 324, 3.0);
    EXPECT_NEAR(r.irisCentreY, 233, 3.0);
    EXPECT_NEAR(r.irisContour.FindHarmonic(0), 122, 5.0);
    EXPECT_EQ(r.upperEyelidFound, 1);
    EXPECT_GT(percentage, 50.0);
    EXPECT_LT(percentage, 100.0);

    // The same through the iris box widened by 30 pixels, as template extraction asks.
    CSegmentationResult boxed;
    const CSegmentationRegion box{324 - 152, 233 - 152, 324 + 152, 233 + 152};
    ASSERT_TRUE(SegmentAndNormalise(strip, boxed, &percentage, ViewOf(img), kDeviceDefault, kCameraKindNone, box));
    EXPECT_NEAR(boxed.irisContour.FindHarmonic(0), 122, 5.0);
    EXPECT_NEAR(boxed.pupilCentreX, 328, 3.0);
}

TEST(SegmentAndNormalise, RefusesUnknownDeviceAndBadRegion)
{
    const GreyImage img = MakeSyntheticEye(EyeOf(67));
    vigra::BImage strip;
    CSegmentationResult r;
    double percentage = 5;
    for (int device : {7, -1}) {
        try {
            SegmentAndNormalise(strip, r, &percentage, ViewOf(img), device, kCameraKindNone, CSegmentationRegion{});
            ADD_FAILURE() << device;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid capture device");
        }
        EXPECT_EQ(percentage, -1.0);
    }
    percentage = 5;
    EXPECT_THROW(SegmentAndNormalise(strip, r, &percentage, ViewOf(img), kDeviceDefault, kCameraKindNone, CSegmentationRegion{10, 10, 10, 50}),
                 std::invalid_argument);
    EXPECT_EQ(percentage, -1.0);
    EXPECT_EQ(r.pupilFound, 0);
}

// A search that finds the pupil but not the iris (the pupil-only mode 3 never runs the limbus search)
// fails segmentation, with -1.0, but passes the eye check. A flat image fails both.
TEST(SegmentAndNormalise, PupilWithoutIris)
{
    const GreyImage img = MakeSyntheticEye(EyeOf(68));
    vigra::BImage strip;
    CSegmentationResult r;
    r.mode = kSearchEyeCheckPupilOnly;
    double percentage = 5;
    EXPECT_FALSE(SegmentAndNormalise(strip, r, &percentage, ViewOf(img), kDeviceDefault, kCameraKindNone, CSegmentationRegion{}));
    EXPECT_EQ(r.pupilFound, 1);
    EXPECT_EQ(r.irisFound, 0);
    EXPECT_EQ(percentage, -1.0);
    CSegmentationResult check;
    check.mode = kSearchEyeCheckPupilOnly;
    percentage = 5;
    EXPECT_TRUE(SegmentRoi(check, &percentage, ViewOf(img), CSegmentationRegion{}));
    EXPECT_EQ(check.pupilFound, 1);
    EXPECT_EQ(check.irisFound, 0);
    EXPECT_EQ(percentage, -1.0);

    const std::vector<unsigned char> flat(640 * 480, 128);
    EXPECT_FALSE(SegmentAndNormalise(strip, r, &percentage, CImageView(flat.data(), 640, 480), kDeviceDefault, kCameraKindNone, {}));
    EXPECT_FALSE(SegmentRoi(check, &percentage, CImageView(flat.data(), 640, 480), {}));
}

// Every failure inside the segmenter, whatever its type, is a plain "not segmented".
TEST(SegmentWithFinder, GuardsEveryFailure)
{
    const GreyImage img = MakeSyntheticEye(EyeOf(69));
    vigra::BImage strip;
    CSegmentationResult r;
    CFixedFinder both(true, true), pupilOnly(true, false);
    EXPECT_TRUE(SegmentWithFinder(strip, r, ViewOf(img), both));
    EXPECT_EQ(strip.width(), 512);
    EXPECT_EQ(strip.height(), 72);
    EXPECT_FALSE(SegmentWithFinder(strip, r, ViewOf(img), pupilOnly));

    CThrowingFinder<int> throwsInt(1);
    CThrowingFinder<Utils::CUtilsError> throwsUtils(Utils::CUtilsError("CAUSE"));
    CThrowingFinder<std::bad_alloc> throwsAlloc{std::bad_alloc()};
    CThrowingFinder<std::runtime_error> throwsRank(std::runtime_error("rankfilter: null pointer"));
    CThrowingFinder<std::invalid_argument> throwsArgument(std::invalid_argument("x"));
    for (CFinder* f : std::vector<CFinder*>{&throwsInt, &throwsUtils, &throwsAlloc, &throwsRank, &throwsArgument})
        EXPECT_FALSE(SegmentWithFinder(strip, r, ViewOf(img), *f));

    // A normaliser failure (empty image view) is guarded too.
    EXPECT_FALSE(SegmentWithFinder(strip, r, CImageView(nullptr, 640, 480), both));
}

// The eye check on the engine's packed buffer (mode 12): with the whole frame's reduced copies after it,
// and with a region cut out after the frame followed by its reduced copies. Without the copies the check
// refuses instead of reading past the buffer.
TEST(SegmentRoi, PackedBuffers)
{
    SyntheticEyeParams p = EyeOf(70);
    p.shiftX = -20;
    const GreyImage img = MakeSyntheticEye(p);
    const CSegmentationRegion regions[] = {{0, 0, 0, 0}, {300 - 160, 240 - 160, 300 + 160, 240 + 160}};
    for (const CSegmentationRegion& region : regions) {
        SCOPED_TRACE(region.x1 == 0 ? "whole frame" : "region");
        const std::vector<unsigned char> buffer = PackedBuffer(img, region);
        CSegmentationResult r;
        r.mode = kSearchPackedEyeCheck;
        double percentage = 5;
        ASSERT_TRUE(SegmentRoi(r, &percentage, CImageView(buffer.data(), 640, 480, buffer.size()), region));
        EXPECT_EQ(percentage, -1.0);
        EXPECT_EQ(r.pupilFound, 1);
        EXPECT_EQ(r.irisFound, 1);
        EXPECT_NEAR(r.pupilCentreX, 300, 2.0);
        EXPECT_NEAR(r.irisContour.FindHarmonic(0), 125, 3.0);

        CSegmentationResult bare;
        bare.mode = kSearchPackedEyeCheck;
        percentage = 5;
        EXPECT_FALSE(SegmentRoi(bare, &percentage, ViewOf(img), region));
        EXPECT_EQ(percentage, -1.0);
    }
    CSegmentationResult r;
    EXPECT_THROW(SegmentRoi(r, nullptr, ViewOf(img), CSegmentationRegion{10, 10, 10, 50}), std::invalid_argument);
}

// The engine segments on two worker threads at once: results match the single-threaded ones.
TEST(SegmentAndNormalise, TwoThreadsAtOnce)
{
    const GreyImage eyes[2] = {MakeSyntheticEye(Params(kEyes[1])), MakeSyntheticEye(Params(kEyes[4]))};
    CSegmentationResult expected[2];
    vigra::BImage expectedStrip[2];
    double expectedPercentage[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(SegmentAndNormalise(expectedStrip[i], expected[i], &expectedPercentage[i], ViewOf(eyes[i]), kDeviceDefault, kCameraKindNone, {}));

    bool same[2] = {false, false};
    auto work = [&](int i) {
        bool all = true;
        for (int round = 0; round < 2; ++round) {
            vigra::BImage strip;
            CSegmentationResult r;
            double percentage = 0;
            all = all && SegmentAndNormalise(strip, r, &percentage, ViewOf(eyes[i]), kDeviceDefault, kCameraKindNone, {});
            all = all && percentage == expectedPercentage[i] && r.irisCentreX == expected[i].irisCentreX &&
                  SameImage(strip, expectedStrip[i]);
            CSegmentationResult check;
            check.mode = kSearchExtraction;
            all = all && SegmentRoi(check, nullptr, ViewOf(eyes[i]), {});
        }
        same[i] = all;
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

}  // namespace SegmentationEntryTests
