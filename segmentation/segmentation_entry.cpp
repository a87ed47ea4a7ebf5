/*
 * Sends one eye image to a segmentation path chosen first by the kind word and then by the device
 * word. On success it normalises the iris into the strip and computes the usable-iris percentage.
 * The finder paths run a segmenter through RunFinder. The 640 x 480 path builds the result itself
 * from the glint locator's point lists through ContourFromPoints. Bad device words, regions and
 * image sizes throw std::invalid_argument before any search, while failures inside the finder and
 * 640 x 480 searches are caught and become false. The percentage starts at -1.0 and is replaced
 * only after a successful segmentation.
 */
#include "segmentation/segmentation_entry.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "segmentation/circle_finder.h"
#include "segmentation/contour_measures.h"
#include "segmentation/image_view_checks.h"
#include "segmentation/kind3_segmentation.h"
#include "segmentation/normaliser.h"
#include "segmentation/pupil_iris_locator.h"
#include "segmentation/usable_iris.h"

namespace Corvane {

namespace {

// Reported when there is no percentage: it is written first and stays whenever segmentation fails.
constexpr double kNoPercentage = -1.0;
constexpr int kLocatorWidth = 640;
constexpr int kLocatorHeight = 480;
constexpr int kBoundaryPoints = 512;

void WritePercentage(double* percentage, double value)
{
    // A null pointer means the caller does not want the percentage.
    if (percentage) *percentage = value;
}

bool Is640x480(const CImageView& image) { return image.width == kLocatorWidth && image.height == kLocatorHeight; }

// A boundary from the locator's points: its contour (a constant and two harmonics) around the centroid
// of the points taken as a closed polygon. False, with nothing written, when the polygon has no area
// (its centroid is then undefined).
bool ContourFromPoints(const CPointArray& points, double& centreX, double& centreY, CFourierContour& contour)
{
    Point2d centroid;
    double area = 0.0, circularity = 0.0;
    ShapeMeasure(points, centroid, area, circularity);
    // Written as !(area > 0.0) so that a NaN area is refused along with zero and negative ones.
    if (!(area > 0.0)) return false;
    CFourierContour fitted;
    fitted.Fit(points, centroid, 3);
    centreX = centroid.x;
    centreY = centroid.y;
    // The outputs are written only after the fit into a local contour has finished, so a throwing
    // Fit leaves the caller's centre and contour untouched.
    contour = fitted;
    return true;
}

}  // namespace

bool SegmentAndNormalise(vigra::BImage& strip, CSegmentationResult& result, double* percentage, const CImageView& image,
                         std::int32_t deviceWord, std::int32_t kindWord, const CSegmentationRegion& region)
{
    // Set before anything else, so every failing or throwing path leaves -1.0 behind.
    WritePercentage(percentage, kNoPercentage);
    bool ok = false;
    // The kind word is tested before the device word.
    if (kindWord == kCameraKind3) {
        ok = SegmentCameraKind3(strip, result, image);
    } else if (kindWord == kCameraKind2) {
        // A fresh crop descriptor for each call, with its default crop side and minimum size.
        CCameraSegmenter segmenter(std::make_shared<CCameraDescriptor>());
        ok = SegmentWithFinder(strip, result, image, segmenter);
    } else if (deviceWord == kDeviceDefault) {
        // A bad region throws "Invalid ROI" here, before any search; the all-zero region gives the
        // whole-image segmenter.
        const std::unique_ptr<CSegmenterBase> segmenter = CreateSegmenterForRoi(region, image.width, image.height);
        ok = SegmentWithFinder(strip, result, image, *segmenter);
    } else if (deviceWord == kDevice640x480) {
        ok = Segment640x480(strip, result, image);
    } else {
        throw std::invalid_argument("Invalid capture device");
    }
    if (ok) {
        CUsableRange range;
        // Grey limits handed to UsableIrisPercentage, which fills the usableCount and annulusArea
        // read on the next line.
        range.lowGrey = 1;
        range.highGrey = 240;
        UsableIrisPercentage(range, result, image);
        WritePercentage(percentage, UsablePercentage(range.usableCount, range.annulusArea));
    }
    return ok;
}

bool SegmentWithFinder(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image, CFinder& segmenter)
{
    try {
        RunFinder(segmenter, result, image);
        // One boundary alone is not enough for the normaliser, so no strip is made.
        if (!result.pupilFound || !result.irisFound) return false;
        NormaliseSegmentedIris(strip, result, image);
        return true;
    } catch (...) {
        // Every failure of the search counts as "not segmented", whatever was thrown (the boundary
        // refinement throws a plain integer).
        return false;
    }
}

bool SegmentRoi(CSegmentationResult& result, double* percentage, const CImageView& image,
                const CSegmentationRegion& region)
{
    // The eye check never computes a percentage; it is written again after the search for the same
    // value.
    WritePercentage(percentage, kNoPercentage);
    const std::unique_ptr<CSegmenterBase> segmenter = CreateSegmenterForRoi(region, image.width, image.height);
    bool found = false;
    try {
        RunFinder(*segmenter, result, image);
        // Unlike SegmentWithFinder, either boundary alone counts as found here.
        found = result.irisFound || result.pupilFound;
    } catch (...) {
        found = false;
    }
    WritePercentage(percentage, kNoPercentage);
    return found;
}

bool Segment640x480(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image)
{
    // Checked outside the try, so the size error reaches the caller instead of turning into false.
    if (!Is640x480(image)) throw std::invalid_argument("Invalid Image Size( must 640 x 480 )");
    try {
        const bool ok = FindEyeBlobs640x480(result, image);
        if (ok) NormaliseSegmentedIris(strip, result, image);
        return ok;
    } catch (...) {
        // The locator's stages let every failure through, the boundary refinement's plain integer included.
        return false;
    }
}

bool FindEyeBlobs640x480(CSegmentationResult& result, const CImageView& image)
{
    // Checked again with its own message because this function is also called directly.
    if (!Is640x480(image)) throw std::invalid_argument("Input image size invalid: not 640 x 480");
    // Refuses a view without pixels before the row copy below reads from it.
    RequireStridedView(image);
    // Cleared first, so nothing from an earlier search (flags, eyelids, name) survives a partial
    // find.
    result = CSegmentationResult();

    CPupilIrisLocator locator;
    locator.edgeRatio = 0.42;
    locator.minCircularity = 0.7;
    locator.minGlintRadius = 4.0;
    locator.maxGlintRadius = 64.0;
    locator.darkFraction = 0.2;
    locator.maxDeviation = 30.0;
    locator.darkThreshold = 51.0;
    locator.requireGlintInside = true;

    // The locator reads a plain grey image without row gaps.
    const CGrayImageOwner grey(CreateGrayImage(kLocatorWidth, kLocatorHeight, false));
    // Copied row by row because the input stride may exceed the width: with stride 704, row y
    // starts at byte y * 704 in the input but at y * 640 in the copy.
    for (int y = 0; y < kLocatorHeight; ++y)
        std::memcpy(grey->data + static_cast<std::size_t>(y) * kLocatorWidth,
                    image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride), kLocatorWidth);

    LocatedEye located{};
    CPointArray pupilPoints, irisPoints;
    const bool found = locator.Locate(grey.get(), located, pupilPoints, irisPoints);
    // Points from a failed locate are dropped, so no boundary is fitted from them.
    if (!found) {
        pupilPoints.points.clear();
        irisPoints.points.clear();
    }
    // Needs a successful locate and both point lists; the fits below can only lower it.
    bool ok = found && !pupilPoints.empty() && !irisPoints.empty();

    // A boundary is filled in even when the other one is missing, so a false return can still
    // carry one found boundary.
    if (!pupilPoints.empty()) {
        if (ContourFromPoints(pupilPoints, result.pupilCentreX, result.pupilCentreY, result.pupilContour))
            result.pupilFound = 1;
        else
            ok = false;
    }
    if (!irisPoints.empty()) {
        if (ContourFromPoints(irisPoints, result.irisCentreX, result.irisCentreY, result.irisContour))
            result.irisFound = 1;
        else
            ok = false;
    }
    return ok;
}

}  // namespace Corvane
