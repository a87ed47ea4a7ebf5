// One-dimensional non-maximum suppression along rows and columns, which thins an edge-strength map.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

namespace Corvane {

// Suppression with a window of 2 * radius + 1 samples along a line.
class CNonMaximumSuppression {
public:
    // Stores the radius; a negative one is refused when the filter runs.
    explicit CNonMaximumSuppression(std::int32_t radius) : m_radius(radius) {}

    // Resizes destination to the source's size and writes, per pixel, the larger of the row-wise and
    // the column-wise suppression of source. destination may be the source. Raises CImageFilterError
    // for an empty source or a negative radius, before writing anything.
    void SuppressNonMaximaChecked(vigra::BImage& destination, const vigra::BImage& source) const;

    // The stored settings.
    std::int32_t Radius() const { return m_radius; }

private:
    std::int32_t m_radius;
};

// Along every row (direction 'H') or column ('V') of a row-major 8-bit image (row stride = width):
// a sample keeps its value when it is the first maximum of the window [i - radius, i + radius]
// clipped to the line, else becomes 0. Any other direction leaves destination untouched.
// destination holds width * height bytes and may be the source. Raises CImageFilterError for a null
// pointer, an empty image or a negative radius, before reading a pixel.
void SuppressNonMaximaLines(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                            std::uint8_t* destination, char direction, std::int32_t radius);

}  // namespace Corvane
