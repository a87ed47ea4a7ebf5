// The coarse grid of circle centres and radii that circle voting runs on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/circle.h"
#include "imaging/point.h"

namespace Corvane {

class CCircleSearchGrid {
public:
    // Centres xMin, xMin + 4, ... <= xMax by yMin, yMin + 4, ... <= yMax, and every radius rMin .. rMax.
    // votes starts empty (the voting step sizes it). Raises ImageFilter::CImageFilterError when a minimum
    // exceeds its maximum.
    CCircleSearchGrid(int xMin, int xMax, int yMin, int yMax, int rMin, int rMax);

    // The circle of flat vote index i = ir * (nx * ny) + ix * ny + iy, with nx and ny the sizes of xs and
    // ys: centre (xs[ix] + step / 2, ys[iy] + step / 2), radius rs[ir]. Raises
    // ImageFilter::CImageFilterError, leaving circle untouched, when i lies beyond the last cell.
    void CandidateAt(CCircleRecord& circle, std::size_t index) const;

    // Number of cells that span length pixels: ceil(length / step).
    int CellCount(int length) const;

    std::int32_t step = 4;
    std::int32_t cellsPerRadius = 0;
    std::vector<std::int32_t> xs;
    std::vector<std::int32_t> ys;
    std::vector<std::int32_t> rs;
    std::vector<std::uint32_t> votes;

    // cos(0.2 k) and sin(0.2 k), k = 0 .. 31, rounded to 4 decimals: the voting directions.
    static const std::array<double, 32> cosTable;
    static const std::array<double, 32> sinTable;
};

}  // namespace Corvane
