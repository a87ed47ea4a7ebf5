// Steps of the iris boundary around a located pupil (the boundary stages of CCircleFinder): the choice
// of the side radii, the recentring, the 512-entry radius profile and the frame the contour must stay in.
#pragma once

#include <array>

#include "segmentation/boundary_values.h"

namespace Corvane {

constexpr int kIrisMinSideRadius = 13;
constexpr int kIrisMaxSideRadius = 200;

// right = a when it lies in 13..200, else b when that does; left = b when it lies in 13..200, else right.
// False (nothing written) when neither lies in the range.
bool ChooseIrisSideRadii(int a, int b, int& right, int& left);

// Whether the two side radii differ enough (by more than 5) to search again around a new centre.
bool NeedsRecentring(int right, int left);

// The centre x halfway across the iris: with e = cx - left + 1 its left edge, e + ceil((cx + right - e) / 2).
int RecentredCentreX(int cx, int right, int left);

// The radii of the second search (a, b) replace right and left unless both are 0; a side that came back
// 0 takes the other's.
void MergeRecentredRadii(int a, int b, int& right, int& left);

// An iris that leaves the image on one side takes the other side's radius: right = left when only the
// right edge cx + right passes width; left = right whenever the left edge cx - left is below 0.
void KeepIrisInsideImage(int cx, int width, int& right, int& left);

// Radius per polar column: right on columns 0..59 and 492..511, left on 196..275, linear (truncated) in
// between.
std::array<int, 512> IrisRadiusProfile512(int right, int left);

// Whether the truncated extent of the points stays inside the frame -639 < x < 1278, -479 < y < 958
// (true for an empty list). Raises CSegmentationError for a coordinate that is not finite.
bool IrisContourWithinFrame(const CPointArray& points);

}  // namespace Corvane
