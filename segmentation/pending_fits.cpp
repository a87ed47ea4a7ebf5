/*
 * Thin adapters that move a circle's centre and radius between plain doubles and a CCircleRecord,
 * so callers reach the image library's fit and residual statistics through plain values.
 */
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

void CircleResidualStatsOf(const std::vector<Point2d>& points, double x, double y, double r, double& minimum,
                           double& maximum, double& mean, double& median)
{
    CCircleRecord circle;
    circle.x = x;
    circle.y = y;
    circle.r = r;
    CircleResidualStats(points, minimum, maximum, mean, median, circle);
}

}  // namespace Corvane
