// Checked conversion of computed coordinates to pixel indices.
#pragma once

#include <cmath>

#include "imaging/exceptions.h"
#include "imaging/round.h"

namespace Corvane {

// Largest magnitude a coordinate may have before it becomes an integer: leaves room for the sums and
// differences the rasterisers form, so no integer arithmetic on a converted value can overflow.
constexpr double kCoordinateLimit = 268435456.0;  // 2^28

// trunc(v) as an int. Raises CSegmentationError for NaN, infinity or |v| beyond kCoordinateLimit.
inline int TruncToCoordinate(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > kCoordinateLimit)
        throw Segmentation::CSegmentationError("coordinate out of range");
    return static_cast<int>(std::trunc(v));
}

// Round(v) (half away from zero) as an int, with the same check as TruncToCoordinate.
inline int RoundToCoordinate(double v) { return TruncToCoordinate(Round(v)); }

}  // namespace Corvane
