// Measures of traced contours and point lists (area, centroid, circularity, radial residual, angular
// coverage), and the small image-copy and index-sorting utilities of the segmentation.
#pragma once

#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"

namespace Corvane {

// Area, centroid and circularity (4 pi A / P^2) of the closed polygon through the points, the pair from
// the last point back to the first included. The centroid is (|Sx| / 6A, |Sy| / 6A). A polygon of area 0
// gives area and circularity 0 and leaves the centroid unchanged. Raises CUtilsError below 6 points.
void ShapeMeasure(const CPointArray& points, Point2d& centroid, double& area, double& circularity);
// The same for integer points.
void ContourPolygonStats(const CIntPointList& points, Point2d& centroid, double& area, double& circularity);

// Root mean square of (|p - centre| - r) over the points; NaN for an empty list.
double CircleResidual(const CIntPointList& points, const CCircleRecord& circle);
double CircleResidual(const CPointArray& points, const CCircleRecord& circle);

// 10 times the number of the 36 ten-degree sectors around the centre that hold a point (sector 0 starts
// straight to the left of the centre); 0 for an empty list, 360 at most. Raises CSegmentationError when
// a point or the centre is not finite.
int AngularCoverageDegrees(const CIntPointList& points, const Point2i& centre);
int AngularCoverageDegrees(const CIntPointList& points, const Point2d& centre);
int AngularCoverageDegrees(const CPointArray& points, const Point2i& centre);
int AngularCoverageDegrees(const CPointArray& points, const Point2d& centre);

// Copies the pixels of source into destination. Raises CImageFilterError unless both have one size.
void CopyImageChecked(const vigra::BImage& source, vigra::BImage& destination);

// Orders the indices in [first, last) so that the values they refer to descend; equal values keep their
// order (a stable sort). Every index must be a valid position in values.
void SortIndicesByValue(const std::vector<double>& values, std::vector<int>::iterator first,
                        std::vector<int>::iterator last);

}  // namespace Corvane
