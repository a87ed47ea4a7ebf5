// Resizing of 8-bit images by separable linear interpolation, with the image library's smoothing
// before a reduction. The result equals vigra::resizeImageLinearInterpolation pixel for pixel; the
// columns are worked on side by side instead of one at a time, and the intermediate images live in a
// buffer the caller can keep.
#pragma once

#include <cstdint>
#include <vector>

namespace Corvane {

// Resizes the row-major width x height image source (row stride = width) into the row-major newWidth x
// newHeight image destination, as vigra::resizeImageLinearInterpolation does: columns first, then
// rows; a side that shrinks is first smoothed by the recursive exponential filter of scale
// old / new / 2 with repeated borders; values are linearly interpolated from the first sample to the
// last and rounded to 8 bits with clamping. scratch holds the intermediate doubles (reused between
// calls). Raises vigra::PreconditionViolation, as the image library does, when either image is
// narrower or lower than 2 pixels; destination must not overlap source.
void ResizeLinear(const std::uint8_t* source, std::int32_t width, std::int32_t height, std::uint8_t* destination,
                  std::int32_t newWidth, std::int32_t newHeight, std::vector<double>& scratch);

}  // namespace Corvane
