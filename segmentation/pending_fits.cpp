#include "segmentation/pending_fits.h"

#include "imaging/fits.h"

namespace Corvane {

void FitCircleToPoints(double& x, double& y, double& r, const std::vector<Point2d>& points)
{
    CCircleRecord circle;
    FitEllipseToPoints(circle, points);
    x = circle.x;
    y = circle.y;
    r = circle.r;
}

}  // namespace Corvane
