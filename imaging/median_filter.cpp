#include "imaging/median_filter.h"

#include <cstddef>
#include <vector>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

bool OddAndPositive(std::int32_t n) { return n > 0 && n % 2 == 1; }

// Copy of the source with `padX` wrapped columns on each side and `padY` mirrored rows above and
// below. Needs padX <= width and padY <= height - 1, which a window no larger than the image ensures.
std::vector<std::uint8_t> PadWrapColumnsMirrorRows(const std::uint8_t* source, std::ptrdiff_t width,
                                                   std::ptrdiff_t height, std::ptrdiff_t padX, std::ptrdiff_t padY)
{
    const std::ptrdiff_t paddedWidth = width + 2 * padX;
    const std::ptrdiff_t paddedHeight = height + 2 * padY;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(paddedWidth * paddedHeight));
    for (std::ptrdiff_t py = 0; py < paddedHeight; ++py) {
        std::ptrdiff_t y = py - padY;
        if (y < 0) y = -y;
        if (y >= height) y = 2 * (height - 1) - y;
        const std::uint8_t* row = source + y * width;
        std::uint8_t* out = padded.data() + py * paddedWidth;
        for (std::ptrdiff_t px = 0; px < paddedWidth; ++px) {
            std::ptrdiff_t x = px - padX;
            if (x < 0) x += width;
            if (x >= width) x -= width;
            out[px] = row[x];
        }
    }
    return padded;
}

}  // namespace

CMedianFilter::CMedianFilter(std::int32_t rows, std::int32_t columns)
{
    if (!OddAndPositive(rows) || !OddAndPositive(columns)) ThrowImageFilterError();
    m_rows = rows;
    m_columns = columns;
}

void CMedianFilter::Apply(vigra::BImage& destination, const vigra::BImage& source) const
{
    if (source.width() < m_columns || source.height() < m_rows) ThrowImageFilterError();
    // Only resize on a size change: a resize refills, and destination may be the source itself.
    if (destination.width() != source.width() || destination.height() != source.height())
        destination.resize(source.width(), source.height(), 0);
    MedianFilterReflect(source.data(), static_cast<std::int32_t>(source.width()),
                        static_cast<std::int32_t>(source.height()), destination.begin(), m_rows, m_columns);
}

void MedianFilterReflect(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                         std::uint8_t* destination, std::int32_t windowRows, std::int32_t windowColumns)
{
    if (!source || !destination) ThrowImageFilterError();
    if (!OddAndPositive(windowRows) || !OddAndPositive(windowColumns)) ThrowImageFilterError();
    if (width < windowColumns || height < windowRows) ThrowImageFilterError();

    const std::ptrdiff_t w = width;
    const std::ptrdiff_t h = height;
    const std::ptrdiff_t wx = windowColumns;
    const std::ptrdiff_t wy = windowRows;
    const std::vector<std::uint8_t> padded = PadWrapColumnsMirrorRows(source, w, h, wx / 2, wy / 2);
    const std::ptrdiff_t stride = w + 2 * (wx / 2);
    const std::ptrdiff_t half = (wx * wy) / 2;

    // Running histogram of the window, slid one column at a time; `below` counts the window values
    // under the current level m, which starts each search from the previous pixel's median.
    std::ptrdiff_t histogram[256];
    int m = 0;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        // Window rows y .. y + wy - 1 and columns x .. x + wx - 1 of the padded copy.
        const std::uint8_t* top = padded.data() + y * stride;
        for (auto& bin : histogram) bin = 0;
        for (std::ptrdiff_t r = 0; r < wy; ++r)
            for (std::ptrdiff_t c = 0; c < wx; ++c) ++histogram[top[r * stride + c]];
        std::ptrdiff_t below = 0;
        for (int v = 0; v < m; ++v) below += histogram[v];

        std::uint8_t* out = destination + y * w;
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            if (x > 0) {
                for (std::ptrdiff_t r = 0; r < wy; ++r) {
                    const int leaving = top[r * stride + x - 1];
                    const int entering = top[r * stride + x + wx - 1];
                    --histogram[leaving];
                    ++histogram[entering];
                    below += (entering < m) - (leaving < m);
                }
            }
            while (below + histogram[m] < half + 1) below += histogram[m++];
            while (below > half) below -= histogram[--m];
            out[x] = static_cast<std::uint8_t>(m);
        }
    }
}

}  // namespace Corvane
