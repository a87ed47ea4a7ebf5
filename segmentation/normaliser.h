// Iris normaliser: unwraps the ring between the pupil and the iris boundary into the normalised strip
// (512 columns, one per boundary point, by 72 rows from the pupil outwards), marks the unusable pixels
// with 0 (brighter than 240, behind an eyelid) and evens out the strip's contrast.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Strip pixels above this grey are unusable (set to 0).
constexpr int kStripBrightLimit = 240;

// Size and margins of the rubber-sheet unwrap.
class CStripFilterSettings {
public:
    // Raises ImageFilter::CImageFilterError unless columns > 0, rows > 0 and both margins >= 0.
    CStripFilterSettings(std::int32_t columnCount, std::int32_t rowCount, std::int32_t inner, std::int32_t outer);

    // Resizes the strip to columns x rows when needed and samples it (NormalizeIrisStrip). Raises
    // CImageFilterError, before the strip changes, unless both point lists hold exactly `columns` points,
    // and for an image view without pixels or shorter than its size.
    void Unwrap(vigra::BImage& strip, const CImageView& image, const CPointArray& inner, const CPointArray& outer) const;

    std::int32_t columns;
    std::int32_t rows;
    std::int32_t innerMargin;
    std::int32_t outerMargin;
};

// The sampling loop: column i follows the segment from inner[i] to outer[i]; row r samples the point
// (innerMargin + r) / (innerMargin + rows + outerMargin - 1) of the way out, bilinearly, rounded half away
// from zero. Samples outside the image take the nearest edge pixels (never extrapolated). The strip must
// already be columns x rows and the image valid (rows without gaps). Raises
// Segmentation::CSegmentationError for a point that is not finite.
void NormalizeIrisStrip(const CStripFilterSettings& settings, vigra::BImage& strip, const CImageView& image,
                        const CPointArray& inner, const CPointArray& outer);

// Unwraps one segmented iris and marks its unusable pixels.
class CNormaliser {
public:
    // Copies the boundary point lists and sets the defaults. Raises Segmentation::CSegmentationError
    // unless both lists are non-empty and of one length.
    CNormaliser(const CPointArray& innerPoints, const CPointArray& outerPoints);

    // Makes the strip (number of inner points x rows): unwrap, bright pixels to 0, the arc masking when
    // maskArcs is set, the eyelid cuts for non-zero curves, then the contrast enhancement. Raises what its
    // steps raise (CImageFilterError, CSegmentationError, CEyelidFinderError).
    void Run(vigra::BImage& strip, const CImageView& image);

    CPointArray inner;
    CPointArray outer;
    std::int32_t rows = 72;
    std::int32_t innerMargin = 4;
    std::int32_t outerMargin = 4;
    bool enhance = true;
    bool smooth = true;
    bool equalise = true;
    bool maskArcs = false;
    CCurveCoefficients upperEyelid;
    CCurveCoefficients lowerEyelid;
    CCircleRecord upperArc;  // outputs of the arc masking
    CCircleRecord lowerArc;
};

// Sets every strip pixel above limit to 0. A strip without pixels raises vigra::PreconditionViolation.
void ZeroBrightPixels(vigra::BImage& strip, int limit);

// Eyelid cuts. For each column whose pupil-to-iris segment the curve crosses at the fraction t, rows
// max(floor(80 t) - 4, 0) .. rows - 1 become 0 (multiplier innerMargin + rows + outerMargin); a column
// whose two ends both lie on the covered side (upper: above the curve, lower: below it) becomes 0
// entirely. Columns beyond the strip's width and the normaliser's point lists are left. Raises
// Utils::CUtilsError for a column whose two ends coincide.
void CutUpperEyelid(const CNormaliser& normaliser, vigra::BImage& strip, const CCurveCoefficients& curve);
void CutLowerEyelid(const CNormaliser& normaliser, vigra::BImage& strip, const CCurveCoefficients& curve);

// Contrast enhancement of a strip: when equalise is set, CLAHE (6 x 8 tiles, clip 16) of the strip
// extended by a quarter of its width on both sides by wrap-around; when smooth is set, tent smoothing along
// the columns. Pixels of value 0 stay 0. Raises CImageFilterError for a strip the filters refuse.
void EnhanceStrip(const CNormaliser& normaliser, vigra::BImage& strip);

// Looks for the eyelids with the pupil and iris circles of the result (centres and constant terms) and
// stores each side found (non-zero coefficients) with its flag; nothing else of the result changes.
// Raises what FitEyelidCurves raises.
void DetectEyelidsOnImage(CSegmentationResult& result, const CImageView& image);

// Makes the normalised strip of a result with both boundaries found: the contours at 512 angles, the
// eyelids (searched first when the result holds neither), then CNormaliser::Run. Raises what the steps
// raise (CSegmentationError for empty contours among them).
void NormaliseSegmentedIris(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image);

}  // namespace Corvane
