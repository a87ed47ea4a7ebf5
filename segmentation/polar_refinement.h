// Polar boundary refinement: turns a rough circle into a smooth closed boundary from the strongest
// dark-to-bright radial steps near the circle's radius on a 512-column polar image.
#pragma once

#include <vector>

#include "imaging/gray_image.h"
#include "segmentation/boundary_values.h"
#include "segmentation/fourier_contour.h"

namespace Corvane {

// Search half-width around the circle's radius (rows of the polar image) and the variant of the
// refinement; callers pass {20, 0}.
struct CBoundaryRefineParams {
    int halfWidth = 20;
    int variant = 0;
};

// Columns of the polar images the refinement works on: one ray per column.
constexpr int kRefinePolarColumns = 512;

// The peaks of one sector's radial step profile (offsets from the window's first row, ascending, with
// their values) and the sector's number of clean columns (no unusable cell in the window).
struct CSectorPeaks {
    std::vector<int> positions;
    std::vector<double> values;
    int cleanColumns = 0;
};

// The sector's boundary radius: rlo + the offset of the peak the rules choose, or 0 for no point. A
// single peak within 5 rows of the window's start gives no point; with two or more peaks, fewer than 16
// clean columns give no point, and otherwise a later, stronger peak replaces a first one near the start.
// positions and values must have one size.
int ChooseSectorRadius(const CSectorPeaks& peaks, int rlo);

// Refines circle on the polar image sampled around its centre (512 columns, column c the ray at angle
// 2 pi c / 512, row j the pixel at distance j + 1). One boundary point per 32-column sector from the
// median radial step profile of the 40 rows from radius - halfWidth; a Fourier contour through the
// points, the points far from it dropped, and a final fit into contour. circle then holds the final
// fit's centre and its mean radius. Rows beyond the polar image count as unusable.
// Throws the int 1 when fewer than three sector points or fewer than three inliers remain (contour and
// circle then keep their earlier values, except that the contour may hold the first fit).
// Raises CSegmentationError for a polar image without pixels or not 512 columns wide, a variant other
// than 0, or a circle with a non-finite or out-of-range value; CUtilsError from a degenerate fit.
void RefineBoundaryOnStrip(const CBoundaryRefineParams& params, CFourierContour& contour, CCircleRecord& circle,
                           const GRAY_IMAGE& polar);

}  // namespace Corvane
