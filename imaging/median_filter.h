// Median filter with the strip border rule: columns wrap around, rows mirror without repeating the
// edge row. Polar strips hold angles in their columns, which is why the columns wrap.
#pragma once

#include <cstdint>

#include <vigra/stdimage.hxx>

namespace Corvane {

// A median window of `rows` x `columns` pixels, both odd.
class CMedianFilter {
public:
    // Raises CImageFilterError when either size is even, zero or negative.
    CMedianFilter(std::int32_t rows, std::int32_t columns);

    // Resizes destination to the source's size (when it differs) and writes the median of each
    // pixel's window into it; destination may be the source. Raises CImageFilterError when the
    // source is empty or smaller than the window, before anything is written.
    void Apply(vigra::BImage& destination, const vigra::BImage& source) const;

    // The stored settings.
    std::int32_t Rows() const { return m_rows; }
    std::int32_t Columns() const { return m_columns; }

private:
    std::int32_t m_rows;
    std::int32_t m_columns;
};

// Median of the windowRows x windowColumns window around every pixel of a row-major 8-bit image
// (row stride = width), with wrapped columns and mirrored rows. destination holds width * height
// bytes and may be the source. Raises CImageFilterError for a null pointer, an even or non-positive
// window size, or an image empty or smaller than the window, before reading a pixel.
void MedianFilterReflect(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                         std::uint8_t* destination, std::int32_t windowRows, std::int32_t windowColumns);

}  // namespace Corvane
