#include "segmentation/profile_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

int Sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

}  // namespace

void FindProfilePeaks(const double* profile, int n, std::vector<int>& positions, std::vector<double>& values,
                      double fraction)
{
    positions.clear();
    values.clear();
    if (n > 0 && !profile) ThrowUtilsError();
    if (n <= 1) return;

    const auto at = [profile](int i) { return profile[static_cast<std::size_t>(i)]; };

    std::vector<int> slope(static_cast<std::size_t>(n), 0);
    for (int i = 0; i + 1 < n; ++i) slope[static_cast<std::size_t>(i)] = Sign(at(i + 1) - at(i));

    // A candidate is where the slope turns downwards (a rise into a plateau counts too).
    std::vector<int> candidates;
    for (int i = 0; i + 1 < n; ++i)
        if (slope[static_cast<std::size_t>(i) + 1] - slope[static_cast<std::size_t>(i)] < 0) candidates.push_back(i + 1);

    // Only the strongest sample of its +-2 neighbourhood stays.
    std::vector<int> local;
    for (int c : candidates) {
        bool dominated = false;
        if (c <= n - 2)
            for (int j = std::max(c - 2, 0); j <= std::min(c + 2, n - 1) && !dominated; ++j) dominated = at(j) > at(c);
        if (!dominated) local.push_back(c);
    }

    // Near twins of the previous candidate (both ends of a plateau, ripples) are dropped.
    std::vector<int> kept;
    int previous = -1;
    for (int c : local) {
        if (c > n - 2) {
            kept.push_back(c);
            continue;
        }
        const bool twin = previous >= 0 && std::fabs(at(c) - at(previous)) < 1.0 && c - previous < 20;
        previous = c;
        if (!twin) kept.push_back(c);
    }

    double top = 0.0;
    for (int c : kept) top = std::max(top, at(c));
    for (int c : kept) {
        if (at(c) <= fraction * top) continue;
        positions.push_back(c);
        values.push_back(at(c));
    }
}

}  // namespace Corvane
