/*
 * Checks how SegmentAndNormalise picks its path from the camera-kind word and the device word,
 * that each path segments the default synthetic eye, and how the 640 x 480 glint-locator helpers
 * handle size checks and failures. InvalidArgumentText turns a thrown std::invalid_argument into
 * its message. That lets the dispatch cases sit in one table, with "" marking a call that returned
 * instead of throwing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "segmentation/segmentation_entry.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace SegmentationPathsTests {

using namespace Corvane;
using namespace Corvane::testsupport;

namespace {

CImageView ViewOf(const GreyImage& image) { return CImageView(image.pixels.data(), image.width, image.height); }

// The text of the std::invalid_argument that f raises, or "" when it raises none.
template <typename F>
std::string InvalidArgumentText(F f)
{
    try {
        // Only std::invalid_argument is caught here; any other exception leaves the helper and
        // fails the test that called it.
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    // No throw gives "", so table rows that expect a plain false write "" as their error text.
    return "";
}

}  // namespace

// The kind word is read before the device word. With kind 2 or 3, the unknown device 7 goes
// unnoticed and the call just returns false. Kind 1 still reaches the device check and throws
// "Invalid capture device".
TEST(SegmentationPaths, DispatchByKindWordThenDeviceWord)
{
    // A uniform grey frame: right size, nothing to find.
    const GreyImage flat(640, 480, 90);
    // One row too many, so only the 640 x 480 path's size check can reject it.
    const GreyImage tall(640, 481, 90);
    const struct {
        const char* name;
        const GreyImage* image;
        int device, kind;
        const char* error;  // "" when the call returns false
    } cases[] = {
        {"unknown device", &flat, 7, kCameraKindNone, "Invalid capture device"},
        {"unknown device, kind 1", &flat, 7, 1, "Invalid capture device"},
        {"kind 3 before the device word", &flat, 7, kCameraKind3, ""},
        {"kind 2 before the device word", &flat, 7, kCameraKind2, ""},
        {"640 x 480 path, other size", &tall, kDevice640x480, kCameraKindNone, "Invalid Image Size( must 640 x 480 )"},
        {"640 x 480 path, nothing to find", &flat, kDevice640x480, kCameraKindNone, ""},
        {"default path, nothing to find", &flat, kDeviceDefault, kCameraKindNone, ""},
    };
    for (const auto& c : cases) {
        vigra::BImage strip;
        CSegmentationResult result;
        double percentage = 5.0;
        // ok starts true, so a case that returns normally has to set it false to pass; it is only
        // checked when nothing was thrown.
        bool ok = true;
        const std::string error = InvalidArgumentText([&] {
            ok = SegmentAndNormalise(strip, result, &percentage, ViewOf(*c.image), c.device, c.kind, CSegmentationRegion{});
        });
        EXPECT_EQ(error, c.error) << c.name;
        if (error.empty()) {
            EXPECT_FALSE(ok) << c.name;
        }
        // Starting from 5.0, every case ends with -1.0, whether the call threw or returned false.
        EXPECT_EQ(percentage, -1.0) << c.name;
    }
}

TEST(SegmentationPaths, EachPathSegmentsTheSyntheticEye)
{
    // The expectations below assume the default synthetic eye has its centre at (320, 240), pupil
    // radius 42 and iris radius 125.
    const GreyImage eye = MakeSyntheticEye(SyntheticEyeParams{});
    const struct {
        const char* name;
        int device, kind;
    } paths[] = {{"default", kDeviceDefault, kCameraKindNone},
                 {"640 x 480 glint locator", kDevice640x480, kCameraKindNone},
                 {"centred-crop segmenter", kDeviceDefault, kCameraKind2}};
    // The iris tolerances (3 px for the centre, 4 px for the radius) are looser than the pupil
    // ones (2 and 3).
    for (const auto& p : paths) {
        vigra::BImage strip;
        CSegmentationResult result;
        double percentage = -1.0;
        ASSERT_TRUE(SegmentAndNormalise(strip, result, &percentage, ViewOf(eye), p.device, p.kind, CSegmentationRegion{}))
            << p.name;
        EXPECT_EQ(strip.width(), 512) << p.name;
        EXPECT_EQ(strip.height(), 72) << p.name;
        EXPECT_NEAR(result.pupilCentreX, 320, 2) << p.name;
        EXPECT_NEAR(result.pupilCentreY, 240, 2) << p.name;
        EXPECT_NEAR(result.pupilContour.FindHarmonic(0), 42, 3) << p.name;
        EXPECT_NEAR(result.irisCentreX, 320, 3) << p.name;
        EXPECT_NEAR(result.irisCentreY, 240, 3) << p.name;
        EXPECT_NEAR(result.irisContour.FindHarmonic(0), 125, 4) << p.name;
        EXPECT_GE(percentage, 95.0) << p.name;
    }
}

TEST(SegmentationPaths, EyeBlobsFromTheGlintLocator)
{
    // One column too wide, so the blob finder throws its own size message.
    const GreyImage wide(641, 480, 90);
    CSegmentationResult result;
    EXPECT_EQ(InvalidArgumentText([&] { FindEyeBlobs640x480(result, ViewOf(wide)); }),
              "Input image size invalid: not 640 x 480");

    // Without a highlight nothing is found and the result starts afresh.
    SyntheticEyeParams params;
    // With no highlights the glint locator has nothing to anchor on.
    params.highlights.clear();
    const GreyImage dark = MakeSyntheticEye(params);
    // These fields are filled first, so the checks below prove the call resets the result rather
    // than just leaving it alone.
    result.pupilFound = result.irisFound = result.upperEyelidFound = 1;
    result.pupilCentreX = 5.0;
    result.mode = kSearchPackedEyeCheck;
    result.finderName = "x";
    EXPECT_FALSE(FindEyeBlobs640x480(result, ViewOf(dark)));
    EXPECT_FALSE(result.pupilFound);
    EXPECT_FALSE(result.irisFound);
    EXPECT_FALSE(result.upperEyelidFound);
    EXPECT_EQ(result.pupilCentreX, 0.0);
    EXPECT_EQ(result.mode, 0);
    EXPECT_TRUE(result.finderName.empty());

    // With two highlights: both boundaries, centred on the centroids of their points, eyelids left clear.
    SyntheticEyeParams two;
    // Two highlights near the centre. The expected centres are the centroid of their points,
    // within 2 to 3 px of (320, 240).
    two.highlights = {Highlight{8, -6, 5, 255}, Highlight{-10, 4, 4, 250}};
    const GreyImage eye = MakeSyntheticEye(two);
    ASSERT_TRUE(FindEyeBlobs640x480(result, ViewOf(eye)));
    EXPECT_TRUE(result.pupilFound);
    EXPECT_TRUE(result.irisFound);
    EXPECT_NEAR(result.pupilCentreX, 320, 2);
    EXPECT_NEAR(result.pupilCentreY, 240, 2);
    EXPECT_NEAR(result.irisCentreX, 320, 3);
    // The pupil contour comes back with exactly 3 harmonics.
    EXPECT_EQ(result.pupilContour.HarmonicCount(), 3);
    EXPECT_FALSE(result.upperEyelidFound);
    EXPECT_FALSE(result.lowerEyelidFound);
}

// The size check throws before the guard starts, so its message comes out. A view with no pixels
// fails inside the guard and becomes false instead.
TEST(SegmentationPaths, Segment640x480CatchesEveryFailureInside)
{
    const GreyImage tall(640, 481, 90);
    vigra::BImage strip;
    CSegmentationResult result;
    EXPECT_EQ(InvalidArgumentText([&] { Segment640x480(strip, result, ViewOf(tall)); }),
              "Invalid Image Size( must 640 x 480 )");
    // A view without pixels fails inside the guard.
    EXPECT_FALSE(Segment640x480(strip, result, CImageView(nullptr, 640, 480)));
}

}  // namespace SegmentationPathsTests
