// Tent smoothing along the columns of an 8-bit strip, and the checked separable convolution under it,
// which keeps zero pixels (the strip's mark of an unusable pixel) at zero.
#pragma once

#include <vigra/separableconvolution.hxx>
#include <vigra/stdimage.hxx>

namespace Corvane {

// Fills kernel with an n-tap tent, n = 2k + 1: tap j (-k <= j <= k) weighs (k + 1 - |j|) / (k + 1), and
// with normalise the taps are scaled to sum to 1. The border treatment is reflect (no edge repeat).
// Raises CImageFilterError for n < 1, and for an even n (a tent has a centre tap); kernel is then unchanged.
void TentKernel(vigra::Kernel1D<double>& kernel, int n, bool normalise);

// Convolves source with kernelX along the rows and kernelY along the columns into destination (resized to
// the source's size when it differs), borders reflected without repeating the edge pixel, results rounded
// to the nearest integer and clamped to 0..255; every pixel that is 0 in the source is 0 in the result.
// Raises CImageFilterError, before the destination changes, when both kernels are empty, either has an even
// length, or kernelX is longer than the source width or kernelY longer than its height (so also for an
// empty source). destination may be source.
void ConvolveSeparableChecked(vigra::BImage& destination, const vigra::BImage& source,
                              const vigra::Kernel1D<double>& kernelX, const vigra::Kernel1D<double>& kernelY);

// Smooths image in place along each column with a tent of 2 * ((5 * stripHeight) / 72) + 1 taps (11 for the
// normalised strip's 72 rows); zero pixels stay 0. Raises CImageFilterError, leaving the image unchanged,
// when the tap count is below 1 or above the image height, or the image is empty.
void TentSmoothImage(int stripHeight, vigra::BImage& image);

}  // namespace Corvane
