// Median of a short list of values (a few dozen at most: residuals, radial steps, radius votes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Corvane {

// Median of an already ascending list: the middle value, or for an even count the two middle values
// summed and halved (integer types truncate toward zero, as their division does). Needs a sorted list;
// an empty list gives T{} (0).
template <class T>
T MedianOfSorted(const std::vector<T>& sorted)
{
    const std::size_t n = sorted.size();
    if (n == 0) return T{};
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / T(2);
}

// Median of a list in any order (sorts its own copy); see MedianOfSorted. An empty list gives T{} (0).
template <class T>
T MedianOf(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return MedianOfSorted(values);
}

}  // namespace Corvane
