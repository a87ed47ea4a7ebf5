// Rounding rule used wherever a coordinate or threshold becomes an integer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "imaging/exceptions.h"

namespace Corvane {

// Half away from zero; NaN stays NaN. Not std::round: that differs just below 0.5 and for |x| >= 2^52.
inline double Round(double x) { return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

// Converts an integral double to int after checking it is finite and in range.
// Raises CImageFilterError otherwise, so a NaN coordinate never becomes an arbitrary index.
inline int CheckedToInt(double v)
{
    if (!std::isfinite(v) || v < static_cast<double>(std::numeric_limits<int>::min()) ||
        v > static_cast<double>(std::numeric_limits<int>::max()))
        throw ImageFilter::CImageFilterError("coordinate out of range");
    return static_cast<int>(v);
}

// Round, then CheckedToInt.
inline int RoundToInt(double v) { return CheckedToInt(Round(v)); }

}  // namespace Corvane
