/*
 * Turns an edge image into circle votes and picks one circle from them. HoughVoteEdges clears the
 * grid's votes and feeds each edge pixel to HoughAccumulateCircles. SelectHoughCircle then gathers
 * the cells of the three top vote levels through CollectVotesAtLevel into one key-ordered map and
 * takes its lower median. The votes vector is the shared state: one block of cellsPerRadius cells
 * per radius, sized by HoughVoteEdges before any accumulation.
 */
#include "segmentation/circle_voting.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "imaging/exceptions.h"
#include "imaging/round.h"

namespace Corvane {

void HoughVoteEdges(CCircleSearchGrid& grid, const vigra::BImage& edges)
{
    // Zeroing here means a second call starts afresh instead of adding to earlier votes.
    grid.votes.assign(grid.rs.size() * static_cast<std::size_t>(grid.cellsPerRadius), 0);
    for (int y = 0; y < edges.height(); ++y)
        for (int x = 0; x < edges.width(); ++x)
            if (edges(x, y) != 0) HoughAccumulateCircles(grid, x, y);
}

void HoughAccumulateCircles(CCircleSearchGrid& grid, int x, int y)
{
    if (grid.xs.empty() || grid.ys.empty() ||
        grid.votes.size() != grid.rs.size() * static_cast<std::size_t>(grid.cellsPerRadius))
        throw Segmentation::CSegmentationError("votes not sized for the grid");
    const int xFirst = grid.xs.front(), xLast = grid.xs.back();
    const int yFirst = grid.ys.front(), yLast = grid.ys.back();
    const auto ny = static_cast<std::size_t>(grid.ys.size());
    for (std::size_t j = 0; j < grid.rs.size(); ++j) {
        const double r = grid.rs[j];
        for (std::size_t k = 0; k < CCircleSearchGrid::cosTable.size(); ++k) {
            const double cx = Round(x - r * CCircleSearchGrid::cosTable[k]);
            const double cy = Round(y - r * CCircleSearchGrid::sinTable[k]);
            if (!(cx >= xFirst && cx <= xLast && cy >= yFirst && cy <= yLast)) continue;
            const auto ix = static_cast<std::size_t>(grid.CellCount(static_cast<int>(cx) - xFirst));
            const auto iy = static_cast<std::size_t>(grid.CellCount(static_cast<int>(cy) - yFirst));
            // Radius j selects the block; inside it, the cell offset is ix times the number of ys
            // plus iy.
            ++grid.votes[j * static_cast<std::size_t>(grid.cellsPerRadius) + ix * ny + iy];
        }
    }
}

void SelectHoughCircle(const CCircleSearchGrid& grid, CCircleRecord& circle)
{
    circle = CCircleRecord{0.0, 0.0, 0.0};
    if (grid.votes.empty()) return;
    const std::int64_t v = *std::max_element(grid.votes.begin(), grid.votes.end());
    CHoughCircleMap map;
    CollectVotesAtLevel(grid, map, v);
    // Keys are trunc(4 * votes + r), so levels can collide. At v = 5, a radius-10 circle with 5
    // votes and a radius-14 circle with 4 votes both get key 30, and the first inserted, from the
    // higher level, stays.
    CollectVotesAtLevel(grid, map, v - 1);
    CollectVotesAtLevel(grid, map, v - 2);
    if (v <= 0 || map.empty()) return;
    const std::size_t n = map.size();
    // (n + 1) / 2 - 1 picks index 1 of 4 keys, or index 2 of 5.
    circle = std::next(map.begin(), static_cast<std::ptrdiff_t>((n + 1) / 2 - 1))->second;
}

void CollectVotesAtLevel(const CCircleSearchGrid& grid, CHoughCircleMap& map, std::int64_t votes)
{
    if (votes < 1) return;
    for (std::size_t i = 0; i < grid.votes.size(); ++i) {
        if (grid.votes[i] != votes) continue;
        CCircleRecord circle;
        grid.CandidateAt(circle, i);
        const int key = static_cast<int>(std::trunc(4.0 * static_cast<double>(votes) + circle.r));
        map.emplace(key, circle);  // a key already present keeps its first circle
    }
}

}  // namespace Corvane
