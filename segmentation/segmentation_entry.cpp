#include "segmentation/segmentation_entry.h"

#include <stdexcept>

#include "segmentation/normaliser.h"
#include "segmentation/usable_iris.h"

namespace Corvane {

namespace {

constexpr double kNoPercentage = -1.0;
constexpr std::int32_t kDefaultDevice = 0;

void WritePercentage(double* percentage, double value)
{
    if (percentage) *percentage = value;
}

}  // namespace

bool SegmentAndNormalise(vigra::BImage& strip, CSegmentationResult& result, double* percentage, const CImageView& image,
                         std::int32_t deviceWord, std::int32_t kindWord, const CSegmentationRegion& region)
{
    WritePercentage(percentage, kNoPercentage);
    bool ok = false;
    // The camera-kind paths (kind words 3 and 2) and the 640 x 480 locator path (device word 1) are not
    // part of this build yet: until they are, those kind words fall through to the device word and device
    // word 1 is refused like any other unknown device.
    (void)kindWord;
    if (deviceWord == kDefaultDevice) {
        const std::unique_ptr<CSegmenterBase> segmenter = CreateSegmenterForRoi(region, image.width, image.height);
        ok = SegmentWithFinder(strip, result, image, *segmenter);
    } else {
        throw std::invalid_argument("Invalid capture device");
    }
    if (ok) {
        CUsableRange range;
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
    WritePercentage(percentage, kNoPercentage);
    const std::unique_ptr<CSegmenterBase> segmenter = CreateSegmenterForRoi(region, image.width, image.height);
    bool found = false;
    try {
        RunFinder(*segmenter, result, image);
        found = result.irisFound || result.pupilFound;
    } catch (...) {
        found = false;
    }
    WritePercentage(percentage, kNoPercentage);
    return found;
}

}  // namespace Corvane
