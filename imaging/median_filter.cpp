#include "imaging/median_filter.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "imaging/byte_vectors.h"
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

// Windows of more than 255 pixels: one running histogram of the whole window, slid along each row.
void MedianOfLargeWindows(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                          std::uint8_t* destination, std::int32_t windowRows, std::int32_t windowColumns)
{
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

// Counts of a window of at most this many pixels fit in a byte, bin sums included.
constexpr std::int64_t kMostBytePixels = 255;

constexpr std::uint64_t kByteOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kByteHighBits = 0x8080808080808080ULL;

// Running sums of the 8 byte lanes of a word, lane 0 first; the lanes must add up to at most 255.
std::uint64_t LanePrefixSums(std::uint64_t lanes) { return lanes * kByteOnes; }

// How many byte lanes of a word are below `bound` (1 <= bound <= 128).
int LanesBelow(std::uint64_t lanes, std::uint64_t bound)
{
    // Bit 7 of (lane | 0x80) - bound is clear exactly when the low 7 bits are below the bound;
    // lanes of 128 and more are never below it.
    const std::uint64_t below = ~(lanes | ((lanes | kByteHighBits) - bound * kByteOnes)) & kByteHighBits;
    return static_cast<int>(((below >> 7) * kByteOnes) >> 56);
}

// Position of the rank-th smallest (1-based) value in 16 byte counts, and how many values lie in the
// bins before it. The counts add up to at least rank and at most 255; rank <= 128.
int FindBin(const ByteVector& counts, std::uint64_t rank, std::uint64_t& before)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &counts, sizeof halves);
    const std::uint64_t low = LanePrefixSums(halves[0]);
    const std::uint64_t high = LanePrefixSums(halves[1]) + (low >> 56) * kByteOnes;
    const int bin = LanesBelow(low, rank) + LanesBelow(high, rank);
    before = bin == 0 ? 0 : bin <= 8 ? (low >> (8 * (bin - 1))) & 0xff : (high >> (8 * (bin - 9))) & 0xff;
    return bin;
}

// Windows of up to 255 pixels, after Perreault and Hebert: a 256-bin and a 16-bin histogram per column
// over the window's rows, moved down one row at a time; per pixel the coarse bins of the window's
// columns find the 16-value band of the median and that band's fine bins the value within it. All
// counts are bytes, so a band is one 16-byte vector.
void MedianOfSmallWindows(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                          std::uint8_t* destination, std::int32_t windowRows, std::int32_t windowColumns)
{
    const std::ptrdiff_t w = width, h = height;
    const std::ptrdiff_t rx = windowColumns / 2, ry = windowRows / 2;
    const auto rank = static_cast<std::uint64_t>(windowRows * windowColumns / 2 + 1);
    // The columns read after the first rows are written would be gone when destination is the source.
    std::vector<std::uint8_t> copy;
    if (destination == source) {
        copy.assign(source, source + w * h);
        source = copy.data();
    }
    const auto mirrored = [h](std::ptrdiff_t y) { return y < 0 ? -y : y >= h ? 2 * (h - 1) - y : y; };
    // Column of window position i of pixel x is wrapped[x + i].
    std::vector<std::ptrdiff_t> wrapped(static_cast<std::size_t>(w + 2 * rx));
    for (std::ptrdiff_t i = 0; i < w + 2 * rx; ++i) wrapped[static_cast<std::size_t>(i)] = ((i - rx) % w + w) % w;

    std::vector<ByteVector> fine(static_cast<std::size_t>(w) * 16, ByteVector{});
    std::vector<ByteVector> coarse(static_cast<std::size_t>(w), ByteVector{});
    const auto count = [&](std::ptrdiff_t y, int delta) {
        const std::uint8_t* row = source + mirrored(y) * w;
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const int v = row[x];
            fine[static_cast<std::size_t>(x * 16 + v / 16)][v % 16] += static_cast<std::uint8_t>(delta);
            coarse[static_cast<std::size_t>(x)][v / 16] += static_cast<std::uint8_t>(delta);
        }
    };
    for (std::ptrdiff_t y = -ry; y <= ry; ++y) count(y, 1);

    for (std::ptrdiff_t y = 0; y < h; ++y) {
        if (y > 0) {
            count(y - 1 - ry, -1);
            count(y + ry, 1);
        }
        ByteVector window{};
        for (std::ptrdiff_t i = 0; i < 2 * rx + 1; ++i) window += coarse[static_cast<std::size_t>(wrapped[i])];
        std::uint8_t* out = destination + y * w;
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const std::ptrdiff_t* columns = wrapped.data() + x;
            if (x > 0) {
                // Bytes never borrow: the column leaving is part of the window.
                window -= coarse[static_cast<std::size_t>(columns[-1])];
                window += coarse[static_cast<std::size_t>(columns[2 * rx])];
            }
            std::uint64_t before = 0;
            const int band = FindBin(window, rank, before);
            ByteVector bins{};
            for (std::ptrdiff_t i = 0; i < 2 * rx + 1; ++i) bins += fine[static_cast<std::size_t>(columns[i] * 16 + band)];
            std::uint64_t ignored = 0;
            out[x] = static_cast<std::uint8_t>(band * 16 + FindBin(bins, rank - before, ignored));
        }
    }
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
    if (static_cast<std::int64_t>(windowRows) * windowColumns > kMostBytePixels)
        MedianOfLargeWindows(source, width, height, destination, windowRows, windowColumns);
    else
        MedianOfSmallWindows(source, width, height, destination, windowRows, windowColumns);
}

}  // namespace Corvane
