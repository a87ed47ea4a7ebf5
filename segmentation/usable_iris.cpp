/*
 * Measures the usable part of the iris ring in an eye image. CountIrisPixels builds one mask in a
 * fixed order: DrawAnnulusMask sets the ring and its count becomes the area, BuildEyelidOcclusion
 * clears eyelid-covered pixels, then pixels outside the grey range are cleared and the rest
 * counted. UsablePercentage turns the two counts into a percentage.
 */
#include "segmentation/usable_iris.h"

#include <algorithm>

#include "imaging/exceptions.h"
#include "imaging/round.h"
#include "segmentation/image_view_checks.h"
#include "segmentation/occlusion_masks.h"

namespace Corvane {

namespace {

std::int32_t CountSet(const vigra::BImage& mask)
{
    std::int32_t n = 0;
    for (auto it = mask.begin(); it != mask.end(); ++it)
        if (*it != 0) ++n;
    return n;
}

}  // namespace

int UsableIrisPercentage(CUsableRange& record, const CSegmentationResult& result, const CImageView& image)
{
    // The mask is thrown away; the return is the usable pixel count, not a percentage.
    vigra::BImage mask;
    return CountIrisPixels(record, mask, image, result);
}

int CountIrisPixels(CUsableRange& record, vigra::BImage& mask, const CImageView& image,
                    const CSegmentationResult& result)
{
    if (!result.pupilFound) throw Segmentation::CSegmentationError("pupil not found");
    if (!result.irisFound) throw Segmentation::CSegmentationError("iris not found");
    RequireStridedView(image);

    if (mask.width() != image.width || mask.height() != image.height) mask.resize(image.width, image.height);
    // Cleared on every call, since a reused mask of the right size keeps its old contents.
    mask.init(0);

    DrawAnnulusMask(mask, result);
    // Counted before any clearing, so annulusArea is the whole ring and the usable count is never
    // larger.
    record.annulusArea = CountSet(mask);
    BuildEyelidOcclusion(mask, result);

    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride);
        for (int x = 0; x < image.width; ++x)
            if (row[x] < record.lowGrey || row[x] > record.highGrey) mask(x, y) = 0;
    }
    record.usableCount = CountSet(mask);
    return record.usableCount;
}

void DrawAnnulusMask(vigra::BImage& mask, const CSegmentationResult& result)
{
    FillCircleMidpoint(mask, CCircleRecord{result.irisCentreX, result.irisCentreY, result.irisContour.FindHarmonic(0)}, 1);
    FillCircleMidpoint(mask, CCircleRecord{result.pupilCentreX, result.pupilCentreY, result.pupilContour.FindHarmonic(0)},
                       0);
}

void BuildEyelidOcclusion(vigra::BImage& mask, const CSegmentationResult& result)
{
    if (!result.upperEyelidFound && !result.lowerEyelidFound) return;
    vigra::BImage occlusion(mask.width(), mask.height(), static_cast<vigra::UInt8>(0));
    if (result.lowerEyelidFound) {
        // occlusion ends with 255 below the lower eyelid and, after the next line, above the upper
        // one; those pixels are cleared in mask.
        occlusion.init(255);
        FillAboveParabola(occlusion, result.lowerEyelid, 0);
    }
    if (result.upperEyelidFound) FillAboveParabola(occlusion, result.upperEyelid, 255);
    ZeroWhereMasked(mask, occlusion);
}

double UsablePercentage(std::int32_t usableCount, std::int32_t annulusArea)
{
    if (usableCount <= 0 || annulusArea <= 0) return 0.0;
    // Example: 3 usable of 7 gives Round(4285.7) = 4286, so 42.86.
    const double percent = Round(static_cast<double>(usableCount) / annulusArea * 10000.0) / 100.0;
    return std::min(percent, 100.0);
}

}  // namespace Corvane
