// How much of the iris ring can be used: the ring pixels neither behind an eyelid nor of an unusable grey.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "segmentation/segmentation_result.h"

namespace Corvane {

// Grey range of usable pixels and the two counts of one measurement.
struct CUsableRange {
    std::int32_t lowGrey = 1;      // lowest usable grey value
    std::int32_t highGrey = 240;   // highest usable grey value
    std::int32_t annulusArea = 0;  // output: pixels of the iris ring
    std::int32_t usableCount = 0;  // output: usable pixels of the ring
};

// Makes an empty mask and runs CountIrisPixels; returns the usable count.
int UsableIrisPercentage(CUsableRange& record, const CSegmentationResult& result, const CImageView& image);

// Counts the ring pixels (iris disc minus pupil disc, with the constant terms of the contours as radii)
// into record.annulusArea, clears those behind an eyelid or outside [lowGrey, highGrey] in the eye image
// (read with its own stride) and returns the rest, also stored in record.usableCount. The mask is resized
// to the image. Raises CSegmentationError unless both boundaries are found, and for a view without pixels
// or shorter than its size says.
int CountIrisPixels(CUsableRange& record, vigra::BImage& mask, const CImageView& image,
                    const CSegmentationResult& result);

// Fills the iris disc with 1, then the pupil disc with 0.
void DrawAnnulusMask(vigra::BImage& mask, const CSegmentationResult& result);

// Clears the mask below a found lower eyelid and above (and on) a found upper eyelid.
void BuildEyelidOcclusion(vigra::BImage& mask, const CSegmentationResult& result);

// The percentage of usable ring pixels: Round(count / area * 10000) / 100, at most 100.0; 0.0 for a
// count of 0 (or an empty ring).
double UsablePercentage(std::int32_t usableCount, std::int32_t annulusArea);

}  // namespace Corvane
