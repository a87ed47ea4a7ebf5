/*
 * Builds a coarse grid of candidate circles and turns flat vote indices back into circles. The
 * constructor fills the centre lists with stride step and the radius list with stride 1, and
 * records how many centres each radius has. CandidateAt decodes an index radius-major, then x,
 * then y, against those lists, so an index only has meaning for the lists it was computed from.
 */
#include "imaging/circle_grid.h"

#include <cstdint>

#include "imaging/exceptions.h"

namespace Corvane {

const std::array<double, 32> CCircleSearchGrid::cosTable = {
    1.0000,  0.9801,  0.9211,  0.8253,  0.6967,  0.5403,  0.3624,  0.1700,  -0.0292, -0.2272, -0.4161,
    -0.5885, -0.7374, -0.8569, -0.9422, -0.9900, -0.9983, -0.9668, -0.8968, -0.7910, -0.6536, -0.4903,
    -0.3073, -0.1122, 0.0875,  0.2837,  0.4685,  0.6347,  0.7756,  0.8855,  0.9602,  0.9965,
};

const std::array<double, 32> CCircleSearchGrid::sinTable = {
    0.0000,  0.1987,  0.3894,  0.5646,  0.7174,  0.8415,  0.9320,  0.9854,  0.9996,  0.9738,  0.9093,
    0.8085,  0.6755,  0.5155,  0.3350,  0.1411,  -0.0584, -0.2555, -0.4425, -0.6119, -0.7568, -0.8716,
    -0.9516, -0.9937, -0.9962, -0.9589, -0.8835, -0.7728, -0.6313, -0.4646, -0.2794, -0.0831,
};

namespace {

// min, min + stride, ... while <= max; 64-bit steps so a range ending near INT_MAX cannot wrap.
std::vector<std::int32_t> Range(int min, int max, int stride)
{
    std::vector<std::int32_t> values;
    for (std::int64_t v = min; v <= max; v += stride) values.push_back(static_cast<std::int32_t>(v));
    return values;
}

}  // namespace

CCircleSearchGrid::CCircleSearchGrid(int xMin, int xMax, int yMin, int yMax, int rMin, int rMax)
{
    // The check comes before any list is filled, so a bad range leaves the grid empty.
    if (xMin > xMax || yMin > yMax || rMin > rMax)
        ThrowImageFilterError();
    xs = Range(xMin, xMax, step);
    ys = Range(yMin, yMax, step);
    rs = Range(rMin, rMax, 1);
    // The product is taken in 64 bits so an oversized grid is caught here instead of wrapping.
    const std::int64_t cells = static_cast<std::int64_t>(xs.size()) * static_cast<std::int64_t>(ys.size());
    if (cells > INT32_MAX) throw ImageFilter::CImageFilterError("search grid too large");
    cellsPerRadius = static_cast<std::int32_t>(cells);
}

void CCircleSearchGrid::CandidateAt(CCircleRecord& circle, std::size_t index) const
{
    const std::size_t perRadius = xs.size() * ys.size();
    // A zero perRadius would make the divisions below undefined.
    if (perRadius == 0 || index / perRadius >= rs.size())
        throw ImageFilter::CImageFilterError("vote index beyond the grid");
    // For example, with 3 xs and 2 ys, perRadius is 6 and index 13 gives ir 2, rest 1, ix 0, iy 1.
    const std::size_t ir = index / perRadius;
    const std::size_t rest = index % perRadius;
    const std::size_t ix = rest / ys.size();
    const std::size_t iy = rest % ys.size();
    // step / 2 is integer division: 2 for step 4, which puts the centre in the middle of its cell.
    circle.x = static_cast<double>(xs[ix]) + step / 2;
    circle.y = static_cast<double>(ys[iy]) + step / 2;
    circle.r = static_cast<double>(rs[ir]);
}

int CCircleSearchGrid::CellCount(int length) const
{
    // Ceiling division that also holds for negative lengths (C++ division truncates towards zero).
    const int q = length / step;
    // Example: a length of 10 gives q 2 and remainder 2, so 3 cells; a length of -5 gives q -1 and
    // remainder -1, so it stays -1.
    return (length % step > 0) ? q + 1 : q;
}

}  // namespace Corvane
