/*
 * Checks the segmenter factory and the attempt loop of the whole-image and region segmenters by
 * putting a spy in place of the boundary finder. Each spy segmenter overrides MakeFinder to record
 * three things from the descriptor the base class has just loaded: which preset it holds, told
 * apart by its number of level ratios, the pupil radius limit it carries, and whether a mode
 * finder was asked for. The spy finder then copies its own radius limits, appends the attempt to
 * the shared Script and reports the scripted (pupil, iris) flags. After RunFinder the tests read
 * Script.seen to learn how many attempts ran, in what order and with what limits. The seeded and
 * kind tests use the real segmenters, on a synthetic eye and on the kind table.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "segmentation/segmenters.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

// What one attempt saw, and what it reports.
struct Attempt {
    std::size_t levelCount = 0;  // identifies the preset slot (A 20, B 24, C 26, D 9)
    double maxPupilRadius = 0;   // whole image: the preset's replaced value; region: maxPupilRadiusFull
    bool useEdgeMapA = false;
    bool modeFinder = false;
    int maxIris = 0, minIris = 0, minPupil = 0, maxPupil = 0;
};

// Shared by one segmenter and every finder it makes, so attempts recorded by short-lived finders
// are still there after RunFinder returns; answers are consumed by attempt index.
struct Script {
    std::vector<Attempt> seen;
    std::vector<std::pair<bool, bool>> answers;  // (pupil, iris) per attempt
};

// Searches nothing; it only records the attempt and reports whatever the script says.
class CSpyFinder : public CBoundaryFinder {
public:
    CSpyFinder(Script& s, Attempt a) : script(s), attempt(a) {}
    // Runs once per attempt. The index i is taken before the push, so the first attempt reads
    // answers[0]. Attempts beyond the scripted answers report nothing found, which keeps the
    // search going to its last attempt.
    void Find(CSegmentationResult& result, CImageView) override
    {
        // The limits are members inherited from CBoundaryFinder; copying them inside Find records
        // the values the finder holds when the search runs.
        attempt.maxIris = maxIrisRadius;
        attempt.minIris = minIrisRadius;
        attempt.minPupil = minPupilRadius;
        attempt.maxPupil = maxPupilRadius;
        const std::size_t i = script.seen.size();
        script.seen.push_back(attempt);
        const auto answer = i < script.answers.size() ? script.answers[i] : std::make_pair(false, false);
        result.pupilFound = answer.first;
        result.irisFound = answer.second;
        // The tests expect finderName to be empty after RunFinder, so this non-empty value shows
        // the finder's name is not passed through to the caller.
        result.finderName = "spy";
    }
    // A reference, because each spy lives only for its attempt while the Script belongs to the
    // test.
    Script& script;
    Attempt attempt;

protected:
    // Empty: Find is overridden and never asks for candidates.
    void ListPupilCandidates(std::vector<CPointArray>&, const CImageView&) override {}
};

// Whole-image segmenter with default settings and the default kind; only the finder factory is
// replaced.
class CSpySegmenter : public CSegmenter {
public:
    explicit CSpySegmenter(Script& s) : CSegmenter(std::make_shared<CPupilSearchSettings>(), kSegmenterDefault), script(s) {}
    Script& script;

protected:
    // The descriptor already holds this attempt's preset when MakeFinder runs, so its level count
    // and pupil limit identify the attempt; a nonzero mode means a mode finder.
    std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) override
    {
        Attempt a;
        a.levelCount = descriptor->preset.levelRatios.size();
        a.maxPupilRadius = descriptor->preset.maxPupilRadius;
        a.useEdgeMapA = descriptor->useEdgeMapA;
        a.modeFinder = mode != 0;
        return std::make_unique<CSpyFinder>(script, a);
    }
};

// Region segmenter over the full 640 x 480 frame. It records maxPupilRadiusFull instead of the
// preset's own value, and it leaves useEdgeMapA unrecorded.
class CSpyRoiSegmenter : public CRoiSegmenter {
public:
    explicit CSpyRoiSegmenter(Script& s) : CRoiSegmenter(std::make_shared<CRoiDescriptor>(0, 0, 640, 480), kSegmenterDefault), script(s) {}
    Script& script;

protected:
    std::unique_ptr<CBoundaryFinder> MakeFinder(std::int32_t mode) override
    {
        Attempt a;
        a.levelCount = descriptor->preset.levelRatios.size();
        a.maxPupilRadius = descriptor->maxPupilRadiusFull;
        a.modeFinder = mode != 0;
        return std::make_unique<CSpyFinder>(script, a);
    }
};

// A flat 640 x 480 image at grey 100; the spies never read pixels, so its content does not matter.
const std::vector<unsigned char> kBlank(640 * 480, 100);
const CImageView kBlankView(kBlank.data(), 640, 480);

}  // namespace

// Each row is a region and the result expected for a 640 x 480 image. All zeros gives the
// whole-image segmenter. A zero width or height, a negative coordinate, or an edge past 640 or 480
// throws. {100, 100, 50, 50}, whose second corner lies before its first, is still taken as a
// region.
TEST(Segmenters, CreateSegmenterForRoi)
{
    const struct {
        CSegmentationRegion region;
        const char* expected;  // "whole", "roi" or "invalid"
    } rows[] = {
        {{0, 0, 0, 0}, "whole"},       {{0, 0, 640, 480}, "roi"},     {{0, 0, 641, 480}, "invalid"},
        {{10, 10, 10, 50}, "invalid"}, {{10, 10, 50, 10}, "invalid"}, {{100, 100, 50, 50}, "roi"},
        {{-1, 0, 10, 10}, "invalid"},  {{0, -1, 10, 10}, "invalid"},  {{10, 10, -5, 50}, "invalid"},
        {{10, 10, 50, 481}, "invalid"},
    };
    for (const auto& t : rows) {
        const std::string name = std::to_string(t.region.x0) + "," + std::to_string(t.region.y0) + "," +
                                 std::to_string(t.region.x1) + "," + std::to_string(t.region.y1);
        // Invalid rows must throw; reaching ADD_FAILURE means no exception came.
        if (std::string(t.expected) == "invalid") {
            try {
                CreateSegmenterForRoi(t.region, 640, 480);
                ADD_FAILURE() << name;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid ROI") << name;
            }
            continue;
        }
        const std::unique_ptr<CSegmenterBase> s = CreateSegmenterForRoi(t.region, 640, 480);
        if (std::string(t.expected) == "whole") {
            EXPECT_NE(dynamic_cast<CSegmenter*>(s.get()), nullptr) << name;
        } else {
            const auto* roi = dynamic_cast<CRoiSegmenter*>(s.get());
            ASSERT_NE(roi, nullptr) << name;
            // The region segmenter's descriptor keeps the caller's x1 exactly as given.
            EXPECT_EQ(roi->descriptor->x1, t.region.x1);
        }
        // Both kinds of segmenter come out with the same empty name and the same radius limits.
        EXPECT_EQ(s->GetName(), "");
        EXPECT_EQ(s->maxIrisRadius, 170);  // kSegmenterDefault: the defaults
        EXPECT_EQ(s->maxPupilRadius, 128);
    }
}

// Mode 0 tries presets A, B, C with the pupil radius limit scaled by the ratio (and, on the whole image,
// by the preset's scale); the eye-check modes use A, B, D and the mode finders.
TEST(Segmenters, AttemptsByMode)
{
    Script script;
    CSpySegmenter whole(script);
    CSegmentationResult r;
    RunFinder(whole, r, kBlankView);
    ASSERT_EQ(script.seen.size(), 3u);
    // Worked limits on the whole image. Preset A gives 170 * 0.4918 / 4 = 20.9015, B gives 170 *
    // 0.5 / 2 = 42.5 and C gives 170 * 0.6 / 1 = 102. The factor 170 is the default maximum iris
    // radius.
    const double expected[3] = {170 * 0.4918 / 4, 170 * 0.5 / 2, 170 * 0.6 / 1};
    const std::size_t levels[3] = {20, 24, 26};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(script.seen[i].maxPupilRadius, expected[i], 1e-12) << i;
        EXPECT_EQ(script.seen[i].levelCount, levels[i]) << i;
        EXPECT_FALSE(script.seen[i].modeFinder);
        // On every attempt the finder's own limits stay at the defaults; only the descriptor's
        // pupil limit changes.
        EXPECT_EQ(script.seen[i].maxIris, 170);
        EXPECT_EQ(script.seen[i].minIris, 70);
        EXPECT_EQ(script.seen[i].minPupil, 10);
        EXPECT_EQ(script.seen[i].maxPupil, 128);
    }
    EXPECT_NEAR(script.seen[0].maxPupilRadius, 20.9015, 1e-9);
    // Attempt A runs without edge map A and attempt B with it.
    EXPECT_FALSE(script.seen[0].useEdgeMapA);
    EXPECT_TRUE(script.seen[1].useEdgeMapA);
    // No answers were scripted, so every attempt found nothing and the finder name is left empty.
    EXPECT_EQ(r.finderName, "");

    Script roiScript;
    CSpyRoiSegmenter roi(roiScript);
    r = CSegmentationResult();
    // An eye-check mode on the region segmenter. Its third attempt uses preset D with 9 levels,
    // and every attempt asks for a mode finder.
    r.mode = kSearchPackedEyeCheck;
    RunFinder(roi, r, kBlankView);
    ASSERT_EQ(roiScript.seen.size(), 3u);
    // On the region the limit is not divided by a preset scale: 170 * 0.4918 = 83.606, 170 * 0.5 =
    // 85 and 170 * 0.6 = 102.
    const double full[3] = {170 * 0.4918, 85.0, 102.0};
    const std::size_t eyeCheckLevels[3] = {20, 24, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(roiScript.seen[i].maxPupilRadius, full[i], 1e-12) << i;
        EXPECT_EQ(roiScript.seen[i].levelCount, eyeCheckLevels[i]) << i;
        EXPECT_TRUE(roiScript.seen[i].modeFinder);
    }
}

// When the search stops, by mode; modes without a search leave the flags as they were.
TEST(Segmenters, StopRules)
{
    // Each row gives a mode, the scripted answers, the number of attempts that must run and the
    // final flags. Extraction and the eye-check modes stop once both boundaries are found, and the
    // pupil-only modes stop at the first pupil. When no attempt satisfies its mode, the flags are
    // those of the last attempt: the packed eye-check row ends false even though two earlier
    // attempts found the pupil.
    const struct {
        int mode;
        std::vector<std::pair<bool, bool>> answers;
        std::size_t attempts;
        bool pupil, iris;
    } rows[] = {
        {kSearchExtraction, {{true, true}}, 1, true, true},
        {kSearchExtraction, {{true, false}, {false, false}, {true, true}}, 3, true, true},
        {kSearchExtraction, {{true, false}, {true, false}, {true, false}}, 3, true, false},
        {kSearchEyeCheckPupilOnly, {{true, false}}, 1, true, false},
        {kSearchPackedEyeCheckPupilOnly, {{false, false}, {true, false}}, 2, true, false},
        {kSearchEyeCheck, {{true, false}, {true, true}}, 2, true, true},
        {kSearchPackedEyeCheck, {{true, false}, {true, false}, {false, false}}, 3, false, false},
    };
    for (const auto& t : rows) {
        Script script;
        script.answers = t.answers;
        CSpySegmenter s(script);
        CSegmentationResult r;
        r.mode = t.mode;
        RunFinder(s, r, kBlankView);
        EXPECT_EQ(script.seen.size(), t.attempts) << "mode " << t.mode;
        EXPECT_EQ(bool(r.pupilFound), t.pupil) << "mode " << t.mode;
        EXPECT_EQ(bool(r.irisFound), t.iris) << "mode " << t.mode;
        EXPECT_EQ(r.finderName, "");
    }
    // These mode values run no search. No finder is made and the caller's pupilFound stays 1, yet
    // finderName is still cleared.
    for (int mode : {1, 5, 7, 11, 15, -1}) {
        Script script;
        CSpySegmenter s(script);
        CSegmentationResult r;
        r.mode = mode;
        r.pupilFound = 1;
        r.finderName = "before";
        RunFinder(s, r, kBlankView);
        EXPECT_TRUE(script.seen.empty()) << mode;
        EXPECT_EQ(r.pupilFound, 1);
        EXPECT_EQ(r.finderName, "");
    }
}

// The seeded modes start the pupil core from the caller's pupil circle; the result replaces the caller's
// (seeds and mode become 0). A negative seed lies far off the image and finds nothing.
TEST(Segmenters, SeededSearch)
{
    // The assertions below place this synthetic eye's pupil centre near x 320 and its iris radius
    // near 125.
    SyntheticEyeParams p = EyeOf(51);
    const GreyImage img = MakeSyntheticEye(p);
    const CImageView view(img.pixels.data(), img.width, img.height);
    for (int mode : {kSearchEyeCheckSeeded, kSearchPackedEyeCheckSeeded}) {
        const std::unique_ptr<CSegmenterBase> s = CreateSegmenterForRoi(CSegmentationRegion{}, 640, 480);
        CSegmentationResult r;
        r.mode = mode;
        // A seed two pixels off the centre with radius 40 is close enough for both boundaries to
        // be found.
        r.seedPupilX = 322;
        r.seedPupilY = 238;
        r.seedPupilRadius = 40;
        RunFinder(*s, r, view);
        EXPECT_EQ(r.pupilFound, 1) << mode;
        EXPECT_EQ(r.irisFound, 1) << mode;
        EXPECT_NEAR(r.pupilCentreX, 320, 2.0);
        EXPECT_NEAR(r.irisContour.FindHarmonic(0), 125, 3.0);
        EXPECT_EQ(r.seedPupilX, 0);
        EXPECT_EQ(r.mode, kSearchExtraction);
        EXPECT_EQ(r.finderName, "");
    }
    // Seeds far off the left edge and at INT32_MAX must end with both flags 0, without throwing.
    for (const std::int32_t bad : {-1, -320, 2147483647}) {
        const std::unique_ptr<CSegmenterBase> s = CreateSegmenterForRoi(CSegmentationRegion{}, 640, 480);
        CSegmentationResult r;
        r.mode = kSearchEyeCheckSeeded;
        r.seedPupilX = bad;
        r.seedPupilY = 240;
        r.seedPupilRadius = 42;
        RunFinder(*s, r, view);
        EXPECT_EQ(r.pupilFound, 0) << bad;
        EXPECT_EQ(r.irisFound, 0) << bad;
    }
}

// The kind table adjusts the defaults; CreateSegmenterForRoi always uses kSegmenterDefault.
TEST(Segmenters, Kinds)
{
    // One settings object is shared by every segmenter built in this test.
    auto settings = std::make_shared<CPupilSearchSettings>();
    // kSegmenterSmallIris lowers the limits from the default 170 / 70 / 128 to 85 / 45 / 65 and
    // reverses the order of the pupil ratios. It changes single preset fields and leaves the
    // others as they were, such as minCoverage[1].
    const CSegmenter k0(settings, kSegmenterSmallIris);
    EXPECT_EQ(k0.pupilRatios, (std::array<double, 3>{0.6, 0.5, 0.4}));
    EXPECT_EQ(k0.maxIrisRadius, 85);
    EXPECT_EQ(k0.minIrisRadius, 45);
    EXPECT_EQ(k0.maxPupilRadius, 65);
    EXPECT_EQ(k0.presets[0].thresholdFactor, 0.11);
    EXPECT_EQ(k0.presets[1].minCoverage[0], 190);
    EXPECT_EQ(k0.presets[1].minCoverage[1], 179);  // unchanged
    EXPECT_EQ(k0.presets[1].minCoverage[3], 140);
    EXPECT_EQ(k0.presets[2].smallCircleResidual, 1.25);
    // Slot 3 of this kind still carries preset A's default threshold factor.
    EXPECT_EQ(k0.presets[3].thresholdFactor, SegmentationPreset(EPresetSlot::A).thresholdFactor);

    // The reduced-size kind sets the flag and the median sizes but keeps the default iris limit.
    const CSegmenter k2(settings, kSegmenterReducedSize);
    EXPECT_TRUE(k2.reducedSize);
    EXPECT_EQ(k2.presets[0].medianSize, 3);
    EXPECT_EQ(k2.presets[2].medianSize, 3);
    EXPECT_EQ(k2.presets[5].medianSize, 7);
    EXPECT_EQ(k2.maxIrisRadius, 170);

    // Kind 9 gets the same pupil ratios as the default kind and holds preset D in slot 5.
    const CSegmenter k9(settings, 9);
    EXPECT_EQ(k9.pupilRatios, (std::array<double, 3>{0.4918, 0.5, 0.6}));
    EXPECT_EQ(k9.presets[5].levelRatios.size(), 9u);  // slot D

    // The camera segmenter is built from a camera descriptor with no kind argument, and ends up
    // with the default iris limit and reducedSize off.
    const CCameraSegmenter camera(std::make_shared<CCameraDescriptor>());
    EXPECT_EQ(camera.maxIrisRadius, 170);
    EXPECT_FALSE(camera.reducedSize);
}
