/*
 * Computes the area, centroid and circularity of a closed integer contour in one pass over its
 * edges. Shoelace cross products give the area and centroid, and summed edge lengths give the
 * perimeter.
 */
#include "imaging/polygon.h"
#include "imaging/math_constants.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Corvane {

namespace {

// sqrt(q) for q = 0 .. 49, rounded to 6 decimals: the lengths of the short steps of a traced contour.
constexpr double kSquareRoots[50] = {
    0.000000, 1.000000, 1.414214, 1.732051, 2.000000, 2.236068, 2.449490, 2.645751, 2.828427, 3.000000,
    3.162278, 3.316625, 3.464102, 3.605551, 3.741657, 3.872983, 4.000000, 4.123106, 4.242641, 4.358899,
    4.472136, 4.582576, 4.690416, 4.795832, 4.898979, 5.000000, 5.099020, 5.196152, 5.291503, 5.385165,
    5.477226, 5.567764, 5.656854, 5.744563, 5.830952, 5.916080, 6.000000, 6.082763, 6.164414, 6.244998,
    6.324555, 6.403124, 6.480741, 6.557439, 6.633250, 6.708204, 6.782330, 6.855655, 6.928203, 7.000000,
};

constexpr double kFourPi = 4.0 * kPi;

}  // namespace

void PolygonMeasures(const std::vector<Point2i>& points, double& area, double& centroidX, double& centroidY,
                     double& circularity)
{
    area = centroidX = centroidY = circularity = 0.0;
    if (points.size() < 5) return;

    double twiceArea = 0.0, sumX = 0.0, sumY = 0.0, perimeter = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // 64-bit products: exact for any pair of 32-bit coordinates.
        const std::int64_t x0 = points[i].x, y0 = points[i].y;
        const std::int64_t x1 = points[i + 1].x, y1 = points[i + 1].y;
        const double cross = static_cast<double>(x0 * y1 - x1 * y0);
        twiceArea += cross;
        sumX += static_cast<double>(x0 + x1) * cross;
        sumY += static_cast<double>(y0 + y1) * cross;
        const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
        const double q = dx * dx + dy * dy;
        // q is a whole number, so it indexes the table exactly; longer edges use std::sqrt.
        perimeter += q <= 49.0 ? kSquareRoots[static_cast<int>(q)] : std::sqrt(q);
    }
    // A degenerate contour, such as points all on one line, yields zero signed area and keeps
    // every output 0, which also avoids the divisions below.
    if (twiceArea == 0.0) return;

    const double signedArea = twiceArea / 2.0;
    area = std::fabs(signedArea);
    // Dividing by the signed area cancels the orientation sign. Example: the unit square
    // (0,0),(1,0),(1,1),(0,1),(0,0) gives twiceArea 2, sumX = sumY = 3, centroid (0.5, 0.5),
    // perimeter 4 and circularity pi / 4.
    centroidX = sumX / (6.0 * signedArea);
    centroidY = sumY / (6.0 * signedArea);
    circularity = area * kFourPi / (perimeter * perimeter);
}

}  // namespace Corvane
