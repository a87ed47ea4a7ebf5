// Bridge to the image library's circle fit and residual statistics while the segmentation still has a
// circle record of its own (the two records cannot meet in one file); removed when the records are one.
#pragma once

#include <vector>

#include "imaging/point.h"

namespace Corvane {

// FitEllipseToPoints of the image library, with the centre and radius returned as plain values.
// Raises Utils::CUtilsError as that fit does (empty, coincident or collinear points; non-finite result).
void FitCircleToPoints(double& x, double& y, double& r, const std::vector<Point2d>& points);

// CircleResidualStats of the image library for the circle (x, y, r). Raises CUtilsError for an empty list.
void CircleResidualStatsOf(const std::vector<Point2d>& points, double x, double y, double r, double& minimum,
                           double& maximum, double& mean, double& median);

}  // namespace Corvane
