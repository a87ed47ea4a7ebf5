// Pupil localisation: lists pupil boundary candidates (integer points, best first) on a whole image, in a
// region of interest or in a centred square crop, on a copy down-sampled by the preset's scale.
#pragma once

#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_presets.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Down-samples source to the target size, keeping its aspect ratio: the side whose remainder is smaller
// decides the factor. Returns the image to search: a view of source itself when the new size equals the
// source size, else a view of destination, resized and filled by linear interpolation. scale receives
// the factor from the result's coordinates to the source's. Raises CSegmentationError for a target below
// 1 x 1 or a source without pixels, and vigra::PreconditionViolation (from the resampler) when either
// image is narrower than 2 pixels.
CImageView ScaleToTargetSize(int targetWidth, int targetHeight, double& scale, vigra::BImage& destination,
                             const CImageView& source);

// The scaled search with LocatePupilByThreshold on the whole image. With settings.kind 12, 13 or 14 the
// image must be followed in its buffer by its half- and quarter-size copies, which are searched instead of
// resampling (scale 2: the half copy, 4: the quarter copy, 1: the image; any other scale gives no
// candidates); when the buffer is too short for them, raises CSegmentationError before reading them.
// An image smaller than 3 x 3 after division by the scale gives no candidates. Raises CSegmentationError
// for a scale below 1 or a view without pixels. Appends to candidates.
void SearchPupilScaledB(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const CImageView& image);
// The same with LocatePupilByThreshold2.
void SearchPupilScaledA(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates, const CImageView& image);

// The search inside descriptor's region [x0, x1) x [y0, y1) of a w x h image; points come back in the
// image's coordinates. Kinds 12 to 14 read the region as packed after a 640 x 480 image (the eye check's
// buffer: the region row by row, then its half- and quarter-size copies). Raises CSegmentationError before
// reading any pixel when the region is not inside the image or is empty or inverted, or when the buffer
// is too short for the packed data.
void SearchPupilInRoi(const CRoiDescriptor& descriptor, std::vector<CPointArray>& candidates, const CImageView& image);

// The search in the centred square crop of side cropSide (or the shorter side when the image is
// smaller); points come back in the image's coordinates. Raises CSegmentationError with "Image size of
// (w, h) does not meet minimum size requirement of m in both directions" for an image smaller than
// minSize in either direction, and for a crop side below 1.
void SegmentWithMinimumSize(const CCameraDescriptor& descriptor, std::vector<CPointArray>& candidates,
                            const CImageView& image);

// Every point (x, y) becomes (trunc(x * s + ox), trunc(y * s + oy)). Raises CSegmentationError when a
// result is not finite or out of range.
void ScaleOffsetPoints(CPointArray& points, double ox, double oy, double s);

}  // namespace Corvane
