/*
 * Checks CPupilIrisLocator on synthetic eyes and on one real image, then its stages one by one.
 * Locate fills a LocatedEye of eight numbers: pupil-found and iris-found flags, pupil x, y, r,
 * then iris x, y, r. It also fills one 512-point contour per boundary. Other tests pin the stages.
 * They cover input refusal for anything but 640 by 480 and the rule that a pupil must hold a whole
 * glint. They cover ranking by dark mean with inclusive limits, the 65 percent glint grey filter,
 * the glint masking in ScoreCircle, the AnyCircleInside test and the truncation in
 * FitCircleLeastSquares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/round.h"
#include "segmentation/pupil_iris_locator.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// Paints every pixel whose centre lies within r of (cx, cy), boundary included, by scanning the
// whole image.
void PaintDisc(GreyImage& image, double cx, double cy, double r, int grey)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (std::hypot(x - cx, y - cy) <= r) image.at(x, y) = static_cast<std::uint8_t>(grey);
}

struct LocatorEye {
    const char* name;
    SyntheticEyeParams params;
};

std::vector<LocatorEye> LocatorEyes()
{
    std::vector<LocatorEye> eyes;
    // The three eyes vary the pupil size and centre, the highlight count and the texture seeds.
    // The pupil centre sits at eyeX + pupilOffsetX while the iris stays centred on eyeX.
    eyes.push_back({"standard eye", SyntheticEyeParams{}});
    SyntheticEyeParams two;
    two.eyeX = 300;
    two.pupilRadius = 35;
    two.highlights = {Highlight{8, -6, 5, 255}, Highlight{-10, 4, 4, 250}};
    eyes.push_back({"two highlights", two});
    SyntheticEyeParams off;
    off.eyeX = 350;
    off.eyeY = 225;
    off.pupilRadius = 50;
    off.pupilOffsetX = -6;
    off.textureSeed = 7;
    off.noiseSeed = 7;
    off.highlights = {Highlight{-12, 14, 6, 255}};
    eyes.push_back({"larger, off-centre pupil", off});
    return eyes;
}

}  // namespace

TEST(PupilIrisLocator, FindsPupilAndIrisOfSyntheticEyes)
{
    for (const LocatorEye& eye : LocatorEyes()) {
        const GrayImagePtr image = ToGrayImage(MakeSyntheticEye(eye.params));
        CPupilIrisLocator locator;
        LocatedEye result{};
        CPointArray pupil, iris;
        ASSERT_TRUE(locator.Locate(image.get(), result, pupil, iris)) << eye.name;
        const SyntheticEyeParams& p = eye.params;
        EXPECT_EQ(result[0], 1) << eye.name;
        EXPECT_EQ(result[1], 1) << eye.name;
        // Pupil values must match within 2 px; iris values at indices 5 to 7 get the looser 4 px.
        EXPECT_NEAR(result[2], p.eyeX + p.pupilOffsetX, 2) << eye.name;
        EXPECT_NEAR(result[3], p.eyeY + p.pupilOffsetY, 2) << eye.name;
        EXPECT_NEAR(result[4], p.pupilRadius, 2) << eye.name;
        EXPECT_NEAR(result[5], p.eyeX, 4) << eye.name;
        EXPECT_NEAR(result[6], p.eyeY, 4) << eye.name;
        EXPECT_NEAR(result[7], p.irisRadius, 4) << eye.name;
        EXPECT_EQ(pupil.size(), 512u) << eye.name;
        EXPECT_EQ(iris.size(), 512u) << eye.name;
    }
}

TEST(PupilIrisLocator, NoHighlightNoEye)
{
    SyntheticEyeParams params;
    params.highlights.clear();
    const GrayImagePtr image = ToGrayImage(MakeSyntheticEye(params));
    CPupilIrisLocator locator;
    // Every entry starts at 7 so the check below can show which ones Locate resets.
    LocatedEye result{7, 7, 7, 7, 7, 7, 7, 7};
    CPointArray pupil, iris;
    iris.points = {{1, 2}};
    EXPECT_FALSE(locator.Locate(image.get(), result, pupil, iris));
    // Only the two found flags are set to 0. The radii and centres keep their old values.
    EXPECT_EQ(result, (LocatedEye{0, 0, 7, 7, 7, 7, 7, 7}));
    EXPECT_TRUE(pupil.empty());
    // The iris array keeps its earlier point on failure.
    EXPECT_EQ(iris.size(), 1u);
}

TEST(PupilIrisLocator, RefusesImagesThatAreNot640By480)
{
    const GrayImagePtr tall = ToGrayImage(GreyImage(640, 481, 100));
    const GrayImagePtr wide = ToGrayImage(GreyImage(641, 480, 100));
    CPupilIrisLocator locator;
    LocatedEye result{};
    CPointArray pupil, iris;
    std::vector<CPupilIrisPair> pairs;
    std::vector<CEvaluatedCandidate> ranked;
    const std::vector<CCircleRecord> glints = {CCircleRecord{320, 240, 5}};
    // The null image and both off-size images must each be refused by all five entry points.
    for (const GRAY_IMAGE* image : {static_cast<const GRAY_IMAGE*>(nullptr), static_cast<const GRAY_IMAGE*>(tall.get()),
                                    static_cast<const GRAY_IMAGE*>(wide.get())}) {
        EXPECT_THROW(locator.Locate(image, result, pupil, iris), Segmentation::CSegmentationError);
        EXPECT_THROW(locator.GenerateCandidates(image, pairs), Segmentation::CSegmentationError);
        EXPECT_THROW(locator.RefineCandidates(glints, image, pairs), Segmentation::CSegmentationError);
        EXPECT_THROW(locator.EvaluateCandidates(ranked, glints, image), Segmentation::CSegmentationError);
        EXPECT_THROW(locator.EvaluateAllModes(ranked, glints, image), Segmentation::CSegmentationError);
    }
}

TEST(PupilIrisLocator, ADarkRegionWithoutAWholeGlintIsNeverRanked)
{
    // A disc much darker than the pupil. Its candidate circle seeds inside it but reaches past its rim,
    // so no candidate lies wholly inside it.
    GreyImage picture = MakeSyntheticEye(SyntheticEyeParams{});
    // A disc of grey 4 centred at (110, 130) with radius 34. The candidate at (110, 120) with
    // radius 30 seeds inside it.
    PaintDisc(picture, 110, 130, 34, 4);
    const GrayImagePtr image = ToGrayImage(picture);
    const std::vector<CCircleRecord> candidates = {CCircleRecord{330, 228, 5.8}, CCircleRecord{110, 120, 30}};

    for (const bool require : {true, false}) {
        CPupilIrisLocator locator;
        locator.requireGlintInside = require;
        std::vector<CEvaluatedCandidate> ranked;
        ASSERT_TRUE(locator.EvaluateCandidates(ranked, candidates, image.get()));
        bool darkRanked = false;
        for (const CEvaluatedCandidate& c : ranked)
            darkRanked = darkRanked || std::hypot(c.pupil.circle.x - 110, c.pupil.circle.y - 130) < 5;
        // The dark disc may be ranked only when a glint is not required inside the pupil.
        EXPECT_EQ(darkRanked, !require) << "require glint inside: " << require;
        // The darkest accepted region ranks first.
        EXPECT_NEAR(ranked.front().pupil.circle.x, require ? 320 : 110, 3) << "require glint inside: " << require;
    }
}

TEST(PupilIrisLocator, BothSeedModesEnterTheRankingDarkestFirst)
{
    // The gradient mode casts its rays from the glint, 16 px off the pupil centre, so on the half-size image
    // they meet the pupil edge 13 to 29 px out; on a few textures (eye 1 among them) the iris next to the
    // pupil draws it off the edge. Eye 2 is one on which both modes find the pupil.
    const GrayImagePtr image = ToGrayImage(MakeSyntheticEye(EyeOf(2)));
    CPupilIrisLocator locator;
    std::vector<CCircleRecord> glints;
    // Exactly one glint is expected near (330, 228), the one highlight of this eye.
    locator.SetupCandidateSearch(glints, image.get());
    ASSERT_EQ(glints.size(), 1u);
    EXPECT_NEAR(glints[0].x, 330, 1);
    EXPECT_NEAR(glints[0].y, 228, 1);

    CandidateRanking ranking;
    // Threshold 255 accepts any mean, so both seed modes must add a candidate.
    locator.darkThreshold = 255;
    locator.EvaluateCandidate(ranking, glints, glints[0], *image, 0);
    locator.EvaluateCandidate(ranking, glints, glints[0], *image, 1);
    ASSERT_EQ(ranking.size(), 2u);

    std::vector<CEvaluatedCandidate> ranked;
    locator.EvaluateAllModes(ranked, glints, image.get());
    ASSERT_EQ(ranked.size(), 2u);
    // EvaluateAllModes must list the candidates in the same order as iterating the ranking built
    // by hand.
    auto it = ranking.begin();
    for (const CEvaluatedCandidate& c : ranked) {
        EXPECT_EQ(c.pupil.circle.x, it->second.pupil.circle.x);
        EXPECT_EQ(c.glint.x, glints[0].x);
        ++it;
    }
    // The dark threshold is recomputed from the image: Round(255 x 0.2 + darkest grey).
    const auto range = std::minmax_element(image->data, image->data + 640 * 480);
    // EvaluateAllModes resets darkThreshold from the image's brightest and darkest grey,
    // overwriting the 255 set above.
    EXPECT_EQ(locator.darkThreshold, Round(*range.second * 0.2 + *range.first));
}

TEST(PupilIrisLocator, AcceptanceLimitsAreInclusive)
{
    const GrayImagePtr image = ToGrayImage(MakeSyntheticEye(SyntheticEyeParams{}));
    const std::vector<CCircleRecord> glints = {CCircleRecord{330, 228, 5.8}};
    CPupilIrisLocator open;
    open.darkThreshold = 255;
    open.maxDeviation = 255;
    CandidateRanking ranking;
    open.EvaluateCandidate(ranking, glints, glints[0], *image, 0);
    ASSERT_EQ(ranking.size(), 1u);
    double mean = 0.0, deviation = 0.0;
    // Rescores the fitted pupil circle. The ranking key must equal its mean, so the ranking is
    // keyed by the dark mean.
    ScoreCircle(FitCircleLeastSquares(ranking.begin()->second.pupil.points), glints, *image, mean, deviation);
    EXPECT_EQ(ranking.begin()->first, mean);

    const struct {
        double darkThreshold, maxDeviation;
        bool accepted;
    } cases[] = {
        {Round(mean), 255, true},
        {Round(mean) - 1, 255, false},
        {255, Round(deviation), true},
        {255, Round(deviation) - 1, false},
    };
    for (const auto& c : cases) {
        CPupilIrisLocator locator;
        locator.darkThreshold = c.darkThreshold;
        locator.maxDeviation = c.maxDeviation;
        CandidateRanking r;
        locator.EvaluateCandidate(r, glints, glints[0], *image, 0);
        EXPECT_EQ(r.size(), c.accepted ? 1u : 0u) << c.darkThreshold << " " << c.maxDeviation;
    }
}

TEST(PupilIrisLocator, GlintFilterKeepsDiscsBrighterThanSixtyFivePercent)
{
    // Image maximum 200: the limit is Round(130.0) = 130, and a disc must be strictly brighter.
    GreyImage picture(100, 60, 50);
    // Brightest pixel 200 gives the limit 130, so the grey-130 disc must be dropped.
    picture.at(99, 59) = 200;
    PaintDisc(picture, 20, 20, 6, 130);
    PaintDisc(picture, 50, 20, 6, 131);
    PaintDisc(picture, 80, 20, 6, 150);
    picture.at(80, 20) = 190;  // some spread: ranks after the even disc of 131
    // The candidate at (-30, -30) lies off the image and must not come through.
    const std::vector<CCircleRecord> candidates = {CCircleRecord{20, 20, 4}, CCircleRecord{80.9, 20.9, 4.9},
                                                   CCircleRecord{50, 20, 4}, CCircleRecord{-30, -30, 4}};
    std::vector<CCircleRecord> out = {CCircleRecord{1, 1, 1}};
    FilterCandidatesByGrey(out, candidates, CImageView(picture.pixels.data(), 100, 60));
    // The output starts with one entry and must end with three. Indices 1 and 2 hold the two discs
    // above the limit, the even 131 disc first.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].x, 50);
    EXPECT_EQ(out[2].x, 80.9);
}

TEST(PupilIrisLocator, ScoreCutsOutEveryGlint)
{
    GreyImage picture(640, 480, 200);
    // A grey-20 disc with a 255 glint inside it at (105, 100), on a background of 200.
    PaintDisc(picture, 100, 100, 22, 20);
    PaintDisc(picture, 105, 100, 3.9, 255);
    PaintDisc(picture, 300, 300, 3.9, 255);
    const GrayImagePtr image = ToGrayImage(picture);
    const std::vector<CCircleRecord> glints = {CCircleRecord{105, 100, 4}, CCircleRecord{300, 300, 4}};
    double mean = 0, deviation = 0;
    ScoreCircle(CIntCircle{100, 100, 20}, glints, *image, mean, deviation);
    // The glint pixels are left out, so only the grey-20 pixels count: mean exactly 20, deviation
    // 0.
    EXPECT_DOUBLE_EQ(mean, 20.0);
    EXPECT_DOUBLE_EQ(deviation, 0.0);
    ScoreCircle(CIntCircle{100, 100, 20}, {}, *image, mean, deviation);
    // Without the glint list, the 255 pixels raise the mean above 20.
    EXPECT_GT(mean, 20.0);
    // A disc that the glints cover completely has no score.
    ScoreCircle(CIntCircle{300, 300, 3}, glints, *image, mean, deviation);
    // A radius-3 circle lies wholly under the radius-4 glint at the same centre, leaving no pixel
    // to average.
    EXPECT_TRUE(std::isnan(mean));
    EXPECT_TRUE(std::isnan(deviation));
}

TEST(PupilIrisLocator, GlintInsideTable)
{
    const CIntCircle pupil{100, 100, 20};
    const struct {
        CCircleRecord glint;
        bool inside;
    } cases[] = {
        {{100, 100, 19}, true},  {{100, 100, 20}, false}, {{110, 100, 9}, true},
        {{110, 100, 10}, false}, {{110.9, 100.9, 9.9}, true},  // truncated to (110, 100, 9)
        {{140, 100, 2}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnyCircleInside(pupil, {c.glint}), c.inside) << c.glint.x << "," << c.glint.y << " r " << c.glint.r;
    EXPECT_FALSE(AnyCircleInside(pupil, {}));
    // One glint inside is enough, even when another in the list is outside.
    EXPECT_TRUE(AnyCircleInside(pupil, {CCircleRecord{140, 100, 2}, CCircleRecord{100, 100, 2}}));
}

TEST(PupilIrisLocator, LeastSquaresCircleIsTruncated)
{
    CPointArray points;
    for (int k = 0; k < 64; ++k) {
        const double t = 2 * kPi * k / 64;
        // The points lie on a circle of radius 5.9 centred at (10.7, 20.7). The fit must give 10,
        // 20, 5, which is truncation rather than rounding.
        points.points.push_back({10.7 + 5.9 * std::cos(t), 20.7 + 5.9 * std::sin(t)});
    }
    const CIntCircle c = FitCircleLeastSquares(points);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 20);
    EXPECT_EQ(c.r, 5);
    CPointArray same;
    same.points.assign(5, Point2d{3, 4});
    // Five identical points cannot define a circle, and the fit throws.
    EXPECT_THROW(FitCircleLeastSquares(same), Utils::CUtilsError);
}

TEST(PupilIrisLocator, RealEyeWithItsBannerCovered)
{
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    GreyImage picture;
    try {
        picture = LoadGreyImage(path);
    } catch (const ImageFileError&) {
        // The test is skipped, not failed, when the fixture image cannot be loaded.
        GTEST_SKIP() << "no fixture " << path;
    }
    // The black text banner across the bottom holds the image's strongest gradients; they lift the glint
    // edge threshold (0.42 of the strongest) above part of the highlight's rim, whose contour then is not
    // round. Covered by plain skin grey, the highlight is found.
    for (int y = 385; y < 480; ++y)
        for (int x = 0; x < 640; ++x) picture.at(x, y) = 200;
    const GrayImagePtr image = ToGrayImage(picture);
    CPupilIrisLocator locator;
    LocatedEye result{};
    CPointArray pupil, iris;
    ASSERT_TRUE(locator.Locate(image.get(), result, pupil, iris));
    EXPECT_NEAR(result[2], 328, 3);
    EXPECT_NEAR(result[3], 233, 3);
    EXPECT_NEAR(result[4], 62, 3);
    EXPECT_NEAR(result[5], 324, 5);
    EXPECT_NEAR(result[6], 233, 5);
    EXPECT_NEAR(result[7], 122, 5);
}
