// The two edge maps of the pupil search: thinned edge strength with the bright reflections removed.
#pragma once

#include <vigra/stdimage.hxx>

#include "segmentation/segmentation_presets.h"

namespace Corvane {

// Median (medianSize square), gradient magnitude, non-maximum suppression (radius 4), then 0 wherever the
// bright-spot mask of the preset's glint fields is set. destination takes the image's size. The image
// library's filters raise their own errors (an even median size, an empty image).
void BuildEdgeMapA(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image);

// Median and gradient magnitude, 0 wherever the bright-spot mask is set, then non-maximum suppression: edges
// beside a removed reflection can survive. Used at scale 4.
void BuildEdgeMapB(const CPupilSearchSettings& settings, vigra::BImage& destination, const vigra::BImage& image);

}  // namespace Corvane
