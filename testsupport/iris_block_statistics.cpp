/*
 * Measures how an iris ring's grey level varies over square blocks, and how alike neighbouring
 * blocks are. A first pass averages each block lying wholly inside the ring and stores -1 for
 * every other block. A second pass compares each kept block with its right and lower neighbours.
 * The squared differences from that pass, set against the variance of the block means, give the
 * correlation.
 */
#include "testsupport/iris_block_statistics.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace Corvane {
namespace testsupport {

IrisBlockStatistics MeasureIrisBlocks(const GreyImage& image, double cx, double cy, double innerRadius,
                                      double outerRadius, int block)
{
    if (block < 1) throw std::invalid_argument("iris block statistics: block size below 1");
    // Partial blocks at the right and bottom edges are left out: a width of 645 with block 10
    // gives 64 columns.
    const int columns = image.width / block, rows = image.height / block;
    std::vector<double> means(static_cast<std::size_t>(columns) * rows, -1);  // -1: block not kept
    const double inner2 = innerRadius * innerRadius, outer2 = outerRadius * outerRadius;
    double sum = 0, sum2 = 0;
    int kept = 0;
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            double total = 0;
            bool inside = true;
            // The scan of a block stops at its first pixel outside the ring. That block's total is
            // then never used.
            for (int y = by * block; y < (by + 1) * block && inside; ++y)
                for (int x = bx * block; x < (bx + 1) * block && inside; ++x) {
                    const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    // Squared distances avoid sqrt. The strict comparisons drop pixels lying
                    // exactly on either circle.
                    inside = r2 > inner2 && r2 < outer2;
                    total += image.at(x, y);
                }
            if (!inside) continue;
            const double mean = total / (double(block) * block);
            means[static_cast<std::size_t>(by) * columns + bx] = mean;
            sum += mean, sum2 += mean * mean, ++kept;
        }

    IrisBlockStatistics stats;
    stats.blocks = kept;
    if (kept < 2) return stats;
    // Population variance of the kept block means, E[m^2] - E[m]^2.
    const double variance = sum2 / kept - (sum / kept) * (sum / kept);
    double step2 = 0;
    int pairs = 0;
    auto meanAt = [&](int bx, int by) {
        // Out-of-range neighbours read as -1, like dropped blocks. Looking only right and down
        // counts each touching pair once.
        return bx < columns && by < rows ? means[static_cast<std::size_t>(by) * columns + bx] : -1.0;
    };
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const double a = meanAt(bx, by);
            if (a < 0) continue;
            for (const double b : {meanAt(bx + 1, by), meanAt(bx, by + 1)})
                if (b >= 0) step2 += (a - b) * (a - b), ++pairs;
        }
    if (pairs == 0 || !(variance > 0)) return stats;
    stats.blockStd = std::sqrt(variance);
    // Identical neighbours give 1. For example, a variance of 100 and a mean squared step of 200
    // give 0.
    stats.neighbourCorrelation = 1 - step2 / pairs / (2 * variance);
    return stats;
}

}  // namespace testsupport
}  // namespace Corvane
