// Small hand-written test images.
#pragma once

#include <cstddef>
#include <vector>

#include <vigra/stdimage.hxx>

namespace Corvane {
namespace testsupport {

// One inner vector per row; every row has the width of the first.
inline vigra::BImage ImageFromRows(const std::vector<std::vector<int>>& rows)
{
    vigra::BImage image(static_cast<int>(rows.empty() ? 0 : rows[0].size()), static_cast<int>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            image(static_cast<int>(x), static_cast<int>(y)) = static_cast<vigra::UInt8>(rows[y][x]);
    return image;
}

// Pixels in row-major order; pixels.size() must be width * height.
inline vigra::BImage ImageFromPixels(int width, int height, const std::vector<int>& pixels)
{
    vigra::BImage image(width, height);
    auto it = image.begin();
    for (int v : pixels) *it++ = static_cast<vigra::UInt8>(v);
    return image;
}

}  // namespace testsupport
}  // namespace Corvane
