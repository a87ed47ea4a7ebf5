// Block statistics of an iris ring: how much the iris varies from 10 px block to block, and how much
// neighbouring blocks resemble each other. They compare a synthetic texture with a real eye image.
#pragma once

#include "testsupport/image_io.h"

namespace Corvane {
namespace testsupport {

struct IrisBlockStatistics {
    int blocks = 0;                     // blocks wholly inside the ring
    double blockStd = 0;                // standard deviation of the block means
    double neighbourCorrelation = 0;    // of the means of blocks side by side or one above the other
};

// Splits the image into `block` x `block` squares on the image grid (from (0, 0)) and keeps those whose
// every pixel lies strictly between innerRadius and outerRadius from (cx, cy). The neighbour correlation is
// 1 - E[(a - b)^2] / (2 var) over the pairs of kept blocks that share a side. Gives zeros when fewer than two
// blocks or no neighbouring pair are kept, or the means do not vary. Raises std::invalid_argument for a block
// size below 1.
IrisBlockStatistics MeasureIrisBlocks(const GreyImage& image, double cx, double cy, double innerRadius,
                                      double outerRadius, int block = 10);

}  // namespace testsupport
}  // namespace Corvane
