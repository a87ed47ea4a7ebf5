/*
 * Builds real-valued point lists, from two parallel int coordinate arrays or from an integer point
 * list, converting each coordinate to double and keeping the input order.
 */
#include "segmentation/boundary_values.h"

#include "imaging/exceptions.h"

namespace Corvane {

CPointArray::CPointArray(const int* xs, const int* ys, int n)
{
    if (!xs || !ys || n < 0) ThrowUtilsError();
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) points.push_back({static_cast<double>(xs[i]), static_cast<double>(ys[i])});
}

CPointArray::CPointArray(const CIntPointList& list)
{
    points.reserve(list.size());
    for (const Point2i& p : list) points.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
}

}  // namespace Corvane
