// Arc masking on the normalised strip: bright ridges in the outer half of the strip (eyelash and eyelid
// edges, after bright reflections are removed) fitted by circles whose discs are then masked. No
// configuration of the system switches it on; the normaliser runs it when its maskArcs flag is set.
#pragma once

#include <array>
#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"

namespace Corvane {

// One bright region: centroid and pixel count.
struct CBrightBlob {
    double x = 0.0;
    double y = 0.0;
    int count = 0;
};

// Fits the two arcs of a 512 x 72 strip: lowerArc from columns 3..252, upperArc from columns 259..508;
// an arc that is not found is all zero. Raises EyelidFinder::CEyelidFinderError for a strip of another
// size, and Utils::CUtilsError when a circle fit of the ridge points fails.
void MaskEyelidsInStrip(CCircleRecord& upperArc, CCircleRecord& lowerArc, const vigra::BImage& strip);

// Five rounds of: the five largest bright blobs, each cleared by a square of side about sqrt(count).
void RemoveSpecularReflections(vigra::BImage& work);

// The bright regions of an image (grey >= min(mean + 80, 250), the border rows and columns left out),
// 8-connected, at most the first 100 in scan order, largest first (equal counts keep scan order); the
// first five (records beyond the list stay 0).
std::array<CBrightBlob, 5> DetectBrightBlobs(const vigra::BImage& image);

// Bright ridges of the work image: a 3 x 9 median with the 6 x 6 neighbourhood (offsets -3..+2) of every
// zero pixel cleared, one-dimensional non-maximum suppression (radius 1) along rows and columns merged by
// the larger response, and the responses above trunc(3 mean + 0.75 sd + 0.5) of the non-zero responses.
// Raises CImageFilterError for an image smaller than the median window.
vigra::BImage BuildReflectionMask(const vigra::BImage& work);

// Fits a circle to the set mask pixels of columns [firstColumn, lastColumn] (rows from 36), dropping in
// rounds the points whose distance to the circle minus its radius lies outside (-2, 36); the arc is kept
// when its centre lies below the strip (y > 72), within 30 columns of middleColumn, its radius is above 0
// and more than 7 points remain; otherwise arc becomes zero. Raises CUtilsError when a fit fails.
void CollectEdgePointsAndFit(CCircleRecord& arc, const vigra::BImage& mask, int firstColumn, int lastColumn,
                             int middleColumn);

}  // namespace Corvane
