// The camera-kind-3 segmentation path: the image carries grey marks (127..129 over the eyelids, 199..201
// around the iris); the eyelids come from the marked regions, and the iris found by the finders must
// agree with a circle voted from the boundary of the 200-grey field before the iris is unwrapped.
#pragma once

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Eyelid parabolas and the voted iris circle of one marked image, computed on the first read.
class CEyelidDetector {
public:
    // The image must outlive the detector.
    explicit CEyelidDetector(const CImageView& image) : m_image(image) {}

    // Runs DetectEyelids once; each reader below calls it first.
    void Compute();

    const CImageView& Image() const { return m_image; }
    bool Computed() const { return m_computed; }
    // What DetectEyelids found (computed at the first question): the flags and the curves and circle.
    bool UpperFound();
    bool LowerFound();
    bool CircleFound();
    const CCurveCoefficients& Upper();
    const CCurveCoefficients& Lower();
    const CCircleRecord& Circle();

    // Fills the detector: the eyelids fitted to the top and bottom edges of the marked regions (each when
    // at least width / 8 edge points exist), then the voted circle. Raises CSegmentationError for an image
    // without pixels and what the fits raise (CUtilsError).
    friend void DetectEyelids(CEyelidDetector& detector);
    // Sets the circle and circleFound from the edges of the region that is not grey 199..201.
    friend void HoughCircleOnEdges(CEyelidDetector& detector);

private:
    CImageView m_image;
    bool m_computed = false;
    bool m_upperFound = false;
    bool m_lowerFound = false;
    bool m_circleFound = false;
    CCurveCoefficients m_upper;
    CCurveCoefficients m_lower;
    CCircleRecord m_circle;
};

void DetectEyelids(CEyelidDetector& detector);
void HoughCircleOnEdges(CEyelidDetector& detector);

// The marked-region mask of the detector's image (resized to it): pixels of grey 127..129, opened by a
// disc of radius 3 and closed out to a disc of radius 6 (erosion, then dilation), keeping the
// 8-connected regions of more than width pixels; 1 on them, 0 elsewhere. Raises CSegmentationError for
// an image without pixels.
void OcclusionMask(const CEyelidDetector& detector, vigra::BImage& mask);

// For each column whose top pixel is set: (x, y) with y the first unset row, when 1 <= y < height.
// Replaces points.
void CollectMaskTopEdge(CPointArray& points, const vigra::BImage& mask);

// For each column whose bottom pixel is set: (x, y) with y the first unset row from the bottom, when
// 0 <= y < height - 1. Replaces points.
void CollectMaskBottomEdge(CPointArray& points, const vigra::BImage& mask);

// Whether the voted circle exists and agrees with the result's iris: centres within 20 px in x and in y,
// radius within less than 20 px of the iris contour's mean radius.
bool ValidateSegmentation(const CSegmentationResult& result, CEyelidDetector& detector);

// The whole path: the centred-crop segmenter, the eyelids from the marks, the validation against the
// voted circle and the unwrap into strip. False on any failure (every exception is caught); a failed
// validation also resets result.
bool SegmentCameraKind3(vigra::BImage& strip, CSegmentationResult& result, const CImageView& image);

}  // namespace Corvane
