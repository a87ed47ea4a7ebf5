// Circle voting over an edge image on the coarse circle-search grid, and the choice of the winning circle.
#pragma once

#include <cstdint>
#include <map>

#include <vigra/stdimage.hxx>

#include "imaging/circle_grid.h"

namespace Corvane {

// Circles collected from the vote levels, by key trunc(4 * votes + radius).
using CHoughCircleMap = std::map<int, CCircleRecord>;

// Sizes the grid's votes to (radii) x (cells per radius) zeros and adds the votes of every non-zero pixel
// of the edge image, in row order.
void HoughVoteEdges(CCircleSearchGrid& grid, const vigra::BImage& edges);

// Adds the votes of the edge pixel (x, y): for every radius and each of the 32 table directions, one vote
// for the cell of the centre Round(x - r cos, y - r sin) when it lies within the grid's centre range.
// Raises CSegmentationError when the votes are not sized for the grid (HoughVoteEdges sizes them).
void HoughAccumulateCircles(CCircleSearchGrid& grid, int x, int y);

// The lower median, in key order, of the circles collected at the largest vote count v and at v - 1 and
// v - 2; (0, 0, 0) when there are no votes.
void SelectHoughCircle(const CCircleSearchGrid& grid, CCircleRecord& circle);

// Adds to map, under trunc(4 * votes + r), the circle of every cell with exactly `votes` votes, in vote
// order; a key already present keeps its first circle. Nothing for votes below 1.
void CollectVotesAtLevel(const CCircleSearchGrid& grid, CHoughCircleMap& map, std::int64_t votes);

}  // namespace Corvane
