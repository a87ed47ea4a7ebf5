// The door of the segmentation: one eye image in, the normalised iris strip, the boundaries and the
// usable-iris percentage out; and the cheaper eye check that only locates pupil and iris.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "segmentation/segmentation_result.h"
#include "segmentation/segmenters.h"

namespace Corvane {

// Segments the image by the path the two words choose and, on success, makes the 512 x 72 strip and the
// usable-iris percentage (0.0 to 100.0 in steps of 0.01; -1.0 when segmentation fails). With device word 0
// the segmenter for the region runs (the whole image for the all-zero region). result.mode must be set by
// the caller (0). Returns true when a strip was produced. Raises std::invalid_argument "Invalid capture
// device" for a device word other than 0 and "Invalid ROI" for a bad region, before anything is searched;
// every failure inside the search and the normaliser gives false. percentage may be null.
bool SegmentAndNormalise(vigra::BImage& strip, CSegmentationResult& result, double* percentage, const CImageView& image,
                         std::int32_t deviceWord, std::int32_t kindWord, const CSegmentationRegion& region);

// Runs the segmenter and, when it finds both pupil and iris, the normaliser. Any failure inside, of any
// type, gives false.
bool SegmentWithFinder(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image, CFinder& segmenter);

// The eye check: runs the segmenter for the region by result.mode; true when the pupil or the iris was
// found. Writes -1.0 to the percentage (may be null) in every outcome. Raises std::invalid_argument
// "Invalid ROI" for a bad region; any failure of the search gives false.
bool SegmentRoi(CSegmentationResult& result, double* percentage, const CImageView& image,
                const CSegmentationRegion& region);

}  // namespace Corvane
