/*
 * Measures contours and point lists through three templates that accept any container of points
 * with x and y members; the public overloads only pass a CIntPointList or a CPointArray's points
 * to them. PolygonShape walks the closed polygon once, RmsRadialError compares each point's
 * distance with a circle's radius, and Coverage marks ten-degree sectors in a bitset. A
 * size-checked image copy and a descending index sort complete the file.
 */
#include "segmentation/contour_measures.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"

namespace Corvane {

namespace {

template <typename Points>
void PolygonShape(const Points& points, Point2d& centroid, double& area, double& circularity)
{
    const std::size_t n = points.size();
    if (n < 6) ThrowUtilsError();
    double sum = 0.0, sx = 0.0, sy = 0.0, perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = points[i].x, y0 = points[i].y;
        const double x1 = points[(i + 1) % n].x, y1 = points[(i + 1) % n].y;
        // Shoelace term: sum becomes twice the signed area, negative for a clockwise walk, and sx
        // and sy become the centroid moments.
        const double c = x0 * y1 - x1 * y0;
        sum += c;
        sx += (x0 + x1) * c;
        sy += (y0 + y1) * c;
        perimeter += std::hypot(x1 - x0, y1 - y0);
    }
    const double a = std::fabs(sum) / 2.0;
    // Reset before the area test, so a degenerate polygon reports zeros while the centroid keeps
    // its old value.
    area = 0.0;
    circularity = 0.0;
    if (a > 0.0) {
        centroid.x = std::fabs(sx) / (6.0 * a);
        centroid.y = std::fabs(sy) / (6.0 * a);
        area = a;
        // A square of side 2 traced through 8 points has area 4 and perimeter 8, giving 16 pi /
        // 64, about 0.785; a circle gives 1.
        circularity = 4.0 * kPi * a / (perimeter * perimeter);
    }
}

template <typename Points>
double RmsRadialError(const Points& points, const CCircleRecord& circle)
{
    double sum = 0.0;
    for (const auto& p : points) {
        const double e = std::hypot(p.x - circle.x, p.y - circle.y) - circle.r;
        sum += e * e;
    }
    // An empty list divides 0 by 0 and yields NaN.
    return std::sqrt(sum / static_cast<double>(points.size()));
}

template <typename Points>
int Coverage(const Points& points, double cx, double cy)
{
    if (!std::isfinite(cx) || !std::isfinite(cy))
        throw Segmentation::CSegmentationError("coverage about a non-finite centre");
    std::bitset<36> sectors;
    for (const auto& p : points) {
        const double dx = p.x - cx, dy = p.y - cy;
        // atan2 of an infinite offset is still an angle: check the offsets, not the angle.
        if (!std::isfinite(dx) || !std::isfinite(dy))
            throw Segmentation::CSegmentationError("coverage of a non-finite point");
        const double degrees = std::atan2(dy, dx) * 180.0 / kPi;
        // atan2 spans -180..180, shifted here to 0..360. A point straight right lands in sector
        // 18, one with positive dy and dx 0 in sector 27, and one straight left reaches 360, which
        // % 36 wraps to sector 0.
        const int sector = static_cast<int>(std::trunc((degrees + 180.0) / 10.0)) % 36;
        sectors.set(static_cast<std::size_t>(sector));
    }
    return 10 * static_cast<int>(sectors.count());
}

}  // namespace

void ShapeMeasure(const CPointArray& points, Point2d& centroid, double& area, double& circularity)
{
    PolygonShape(points.points, centroid, area, circularity);
}

void ContourPolygonStats(const CIntPointList& points, Point2d& centroid, double& area, double& circularity)
{
    PolygonShape(points, centroid, area, circularity);
}

double CircleResidual(const CIntPointList& points, const CCircleRecord& circle) { return RmsRadialError(points, circle); }

double CircleResidual(const CPointArray& points, const CCircleRecord& circle)
{
    return RmsRadialError(points.points, circle);
}

int AngularCoverageDegrees(const CIntPointList& points, const Point2i& centre)
{
    return Coverage(points, centre.x, centre.y);
}

int AngularCoverageDegrees(const CIntPointList& points, const Point2d& centre)
{
    return Coverage(points, centre.x, centre.y);
}

int AngularCoverageDegrees(const CPointArray& points, const Point2i& centre)
{
    return Coverage(points.points, centre.x, centre.y);
}

int AngularCoverageDegrees(const CPointArray& points, const Point2d& centre)
{
    return Coverage(points.points, centre.x, centre.y);
}

void CopyImageChecked(const vigra::BImage& source, vigra::BImage& destination)
{
    // Sizes are compared first, so std::copy never writes past the end of destination.
    if (source.size() != destination.size()) ThrowImageFilterError();
    std::copy(source.begin(), source.end(), destination.begin());
}

void SortIndicesByValue(const std::vector<double>& values, std::vector<int>::iterator first,
                        std::vector<int>::iterator last)
{
    // A stable descending sort: equal values keep their order, and equal runs cannot recurse forever.
    std::stable_sort(first, last, [&values](int a, int b) {
        return values[static_cast<std::size_t>(a)] > values[static_cast<std::size_t>(b)];
    });
}

}  // namespace Corvane
