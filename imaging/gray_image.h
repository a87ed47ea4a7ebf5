// The plain grey image record used by the seed circle finder, and its functions.
#pragma once

#include <cstdint>

namespace Corvane {

struct GRAY_IMAGE {
    std::uint32_t width;
    std::uint32_t height;
    unsigned char* data;  // width*height bytes, row-major
};

// Returns a new image, never null. Raises CImageError when memory runs out or the size overflows.
GRAY_IMAGE* CreateGrayImage(std::uint32_t width, std::uint32_t height, bool zeroFill);

// Copies src into dst, reallocating dst when the sizes differ. False on null input, an empty source,
// or a failed reallocation (dst is then 0 x 0 with no pixels).
bool CopyGrayImage(const GRAY_IMAGE* src, GRAY_IMAGE* dst);

// dst(c, r) = src(c*factor, r*factor). False, with dst untouched, unless dst is exactly
// (src width / factor) x (src height / factor), or when factor < 1 or a pointer is null.
bool SubsampleGrayImage(const GRAY_IMAGE* src, int factor, GRAY_IMAGE* dst);

// Releases pixels and record and nulls the caller's pointer; null is left alone.
void FreeGrayImage(GRAY_IMAGE** image);

}  // namespace Corvane
