// Peaks of a 1-D profile: the radial step finder shared by the seed circle finder and the polar
// boundary refinement.
#pragma once

#include <vector>

namespace Corvane {

// Finds the significant local maxima of the n values of profile and writes their positions and values,
// in ascending position, to positions and values (both replaced; their common size is the peak count).
// A candidate is a sample where the profile stops rising; it is dropped when a value within two samples
// of it is greater, when it lies fewer than 20 samples after the previous candidate with a value less
// than 1.0 away from it, or when its value is at most fraction x the largest remaining value (floored at
// 0.0). A candidate at the last sample is subject only to the last rule. n <= 1 gives no peak.
// Raises CUtilsError when profile is null while n > 0.
void FindProfilePeaks(const double* profile, int n, std::vector<int>& positions, std::vector<double>& values,
                      double fraction);

}  // namespace Corvane
