// 3 x 3 derivative filters for edge maps, with the strip border rule: columns wrap around, rows
// mirror without repeating the edge row.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

namespace Corvane {

// Gradient magnitude of source scaled so that its largest value becomes 255 (a flat image gives 0).
// Raises CImageFilterError when destination and source differ in size, or the source is smaller
// than 3 x 3, before writing anything. destination may be the source.
void GradientMagnitudeChecked(vigra::BImage& destination, const vigra::BImage& source);

// The gradient magnitude itself on a row-major 8-bit image (row stride = width); destination holds
// width * height bytes and may be the source. Raises CImageFilterError for a null pointer or an
// image smaller than 3 x 3, before reading a pixel.
void GradientMagnitude8(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                        std::uint8_t* destination);

// Absolute vertical derivative (strong on horizontal edges) stretched so that its minimum becomes 0
// and its maximum 255 (a flat image gives 0). Raises CImageFilterError when destination and source
// differ in size, or the source is smaller than 3 x 3, before writing anything.
void DerivativeResponseToBytes(vigra::BImage& destination, const vigra::BImage& source);

}  // namespace Corvane
