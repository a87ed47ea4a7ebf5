// Measures of a traced closed contour: area, centroid and circularity.
#pragma once

#include <vector>

#include "imaging/point.h"

namespace Corvane {

// Measures the contour p_0 .. p_(n-1) over its n - 1 consecutive edges (tracers close the list by repeating
// the first point; no edge from the last point back to the first is added). Short edges (squared length
// up to 49) take their length from a table of square roots rounded to 6 decimals.
// area = |signed area|; centroid from the signed area; circularity = 4 pi area / perimeter^2.
// Fewer than 5 points, or a zero signed area, give area, centroid and circularity all 0. Never raises.
void PolygonMeasures(const std::vector<Point2i>& points, double& area, double& centroidX, double& centroidY,
                     double& circularity);

}  // namespace Corvane
