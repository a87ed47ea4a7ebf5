// The door of the segmentation: one eye image in, the normalised iris strip, the boundaries and the
// usable-iris percentage out; and the cheaper eye check that only locates pupil and iris.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

#include "segmentation/segmentation_result.h"
#include "segmentation/segmenters.h"

namespace Corvane {

// Device words of SegmentAndNormalise (the first word of an extraction request).
enum ECaptureDevice : std::int32_t {
    kDeviceDefault = 0,  // the segmenter for the caller's region; every engine request uses it
    kDevice640x480 = 1,  // the glint locator path for 640 x 480 images
};

// Camera-kind words (the second word of an extraction request); any value other than 2 and 3 leaves the
// choice to the device word.
enum ECameraKind : std::int32_t {
    kCameraKindNone = 0,  // every engine request uses it
    kCameraKind2 = 2,     // the centred-crop segmenter
    kCameraKind3 = 3,     // the camera-kind-3 path (grey marks over eyelids and boundaries)
};

// Segments the image by the path the two words choose and, on success, makes the 512 x 72 strip and the
// usable-iris percentage (0.0 to 100.0 in steps of 0.01; -1.0 when segmentation fails). The kind word
// decides first: 3 the camera-kind-3 path, 2 the centred-crop segmenter; for any other kind word the
// device word: 0 the segmenter for the region (the whole image for the all-zero region), 1 the 640 x 480
// glint locator path. result.mode must be set by the caller (0). Returns true when a strip was produced.
// Raises std::invalid_argument "Invalid capture device" for another device word, "Invalid ROI" for a bad
// region and "Invalid Image Size( must 640 x 480 )" for another size on device word 1, before anything is
// searched; every failure inside the search and the normaliser gives false. percentage may be null.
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

// The 640 x 480 path: the boundaries from the glint locator (FindEyeBlobs640x480), then the normaliser.
// Raises std::invalid_argument "Invalid Image Size( must 640 x 480 )" for another size; any failure
// inside gives false.
bool Segment640x480(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image);

// Replaces result by a fresh one and fills the pupil and the iris from the glint locator: each contour (a
// constant and two harmonics) around the centroid of its 512 points. True when both were found; a
// boundary whose polygon has no area counts as not found. The eyelids stay clear. Raises
// std::invalid_argument "Input image size invalid: not 640 x 480" for another size, CSegmentationError for
// a view without pixels, and whatever the locator and the fits raise.
bool FindEyeBlobs640x480(CSegmentationResult& result, const CImageView& image);

}  // namespace Corvane
