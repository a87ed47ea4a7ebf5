#include "imaging/median_filter.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "imaging/byte_vectors.h"
#include "imaging/exceptions.h"
#include "imaging/sorting_networks.h"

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

// Any window: one running histogram of the window, slid along each row.
void MedianOfAnyWindow(const std::uint8_t* source, std::int32_t width, std::int32_t height, std::uint8_t* destination,
                       std::int32_t windowRows, std::int32_t windowColumns)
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

// Square windows of 3, 5 or 7 pixels a side, sixteen pixels of a row at a time. The window's columns are
// sorted (each column once per row, shared by the windows that hold it), neighbouring sorted columns
// are merged in pairs, the pairs into a left block of 2 or 4 columns and the rest into a right block,
// and the median is picked from the two sorted blocks: the k-th smallest of the ascending lists A and B
// is the smallest of max(A_i, B_j) over i + j = k (A_0 = B_0 = -infinity).
template <int N>
class CNetworkMedian {
public:
    static constexpr int kRadius = N / 2;
    static constexpr int kRank = N * N / 2 + 1;  // 1-based
    static constexpr int kLeftColumns = N == 3 ? 2 : 4;
    static constexpr int kRightColumns = N - kLeftColumns;
    static constexpr int kLeft = kLeftColumns * N;
    static constexpr int kRight = kRightColumns * N;
    static constexpr CNetwork kSortColumn = SortingNetwork(N);
    static constexpr CNetwork kMergePair = MergingNetwork(N, N);
    static constexpr CNetwork kMergeTwoPairs = MergingNetwork(2 * N, 2 * N);
    static constexpr CNetwork kMergePairAndColumn = MergingNetwork(2 * N, N);

    CNetworkMedian(const std::uint8_t* source, std::ptrdiff_t width, std::ptrdiff_t height)
        : m_source(source), m_w(width), m_h(height), m_span(width + 2 * kRadius),
          m_stride(m_span + 2 * kByteLanes), m_sorted(static_cast<std::size_t>(N * m_stride)),
          m_pairs(static_cast<std::size_t>(2 * N * m_stride))
    {
    }

    // Writes the medians of row y to out (width bytes).
    void Row(std::ptrdiff_t y, std::uint8_t* out)
    {
        SortColumns(y);
        MergePairs();
        for (std::ptrdiff_t x = 0; x < m_w; x += kByteLanes) {
            ByteVector left[kLeft], right[kRight];
            if constexpr (N == 3) {
                Load<2 * N>(left, Pairs(0), x);
                Load<N>(right, Sorted(0), x + 2);
            } else {
                Load<2 * N>(left, Pairs(0), x);
                Load<2 * N>(left + 2 * N, Pairs(0), x + 2);
                ApplyNetwork<kMergeTwoPairs>(left);
                if constexpr (N == 5) {
                    Load<N>(right, Sorted(0), x + 4);
                } else {
                    Load<2 * N>(right, Pairs(0), x + 4);
                    Load<N>(right + 2 * N, Sorted(0), x + 6);
                    ApplyNetwork<kMergePairAndColumn>(right);
                }
            }
            Store(out, x, Select(left, right));
        }
    }

private:
    std::uint8_t* Sorted(int k) { return m_sorted.data() + k * m_stride; }
    std::uint8_t* Pairs(int j) { return m_pairs.data() + j * m_stride; }

    // v[i] = the 16 bytes at index x of wire array i (arrays m_stride apart), i < Count. Unrolled, so
    // that the wires can stay in registers.
    template <int Count>
    void Load(ByteVector* v, const std::uint8_t* first, std::ptrdiff_t x) const
    {
#pragma GCC unroll 32
        for (int i = 0; i < Count; ++i) v[i] = LoadBytes(first + i * m_stride + x);
    }

    void Store(std::uint8_t* out, std::ptrdiff_t x, ByteVector v) const
    {
        if (x + kByteLanes <= m_w) {
            StoreBytes(out + x, v);
            return;
        }
        std::uint8_t tail[kByteLanes];
        StoreBytes(tail, v);
        std::memcpy(out + x, tail, static_cast<std::size_t>(m_w - x));
    }

    // Sorted columns of the window rows of row y at padded index x + kRadius for column x, with the
    // wrapped columns copied on either side.
    void SortColumns(std::ptrdiff_t y)
    {
        const std::uint8_t* rows[N];
        for (int d = 0; d < N; ++d) {
            std::ptrdiff_t r = y + d - kRadius;
            r = r < 0 ? -r : r >= m_h ? 2 * (m_h - 1) - r : r;
            rows[d] = m_source + r * m_w;
        }
        for (std::ptrdiff_t x = 0; x < m_w; x += kByteLanes) {
            ByteVector v[N];
            for (int d = 0; d < N; ++d) {
                if (x + kByteLanes <= m_w) {
                    v[d] = LoadBytes(rows[d] + x);
                } else {
                    std::uint8_t tail[kByteLanes] = {};
                    std::memcpy(tail, rows[d] + x, static_cast<std::size_t>(m_w - x));
                    v[d] = LoadBytes(tail);
                }
            }
            ApplyNetwork<kSortColumn>(v);
#pragma GCC unroll 32
            for (int k = 0; k < N; ++k) StoreBytes(Sorted(k) + kRadius + x, v[k]);
        }
        for (int k = 0; k < N; ++k) {
            std::uint8_t* s = Sorted(k);
            for (int t = 0; t < kRadius; ++t) {
                s[t] = s[t + m_w];
                s[kRadius + m_w + t] = s[kRadius + t];
            }
        }
    }

    // Pair i merges the sorted columns at padded indices i and i + 1.
    void MergePairs()
    {
        for (std::ptrdiff_t i = 0; i + 1 < m_span; i += kByteLanes) {
            ByteVector v[2 * N];
            Load<N>(v, Sorted(0), i);
            Load<N>(v + N, Sorted(0), i + 1);
            ApplyNetwork<kMergePair>(v);
#pragma GCC unroll 32
            for (int j = 0; j < 2 * N; ++j) StoreBytes(Pairs(j) + i, v[j]);
        }
    }

    static ByteVector Select(const ByteVector* left, const ByteVector* right)
    {
        ByteVector best = SplatBytes(0xff);
#pragma GCC unroll 32
        for (int j = kRank > kLeft ? kRank - kLeft : 0; j <= (kRight < kRank ? kRight : kRank); ++j) {
            const int i = kRank - j;
            const ByteVector term = j == 0 ? left[i - 1] : i == 0 ? right[j - 1] : MaxBytes(left[i - 1], right[j - 1]);
            best = MinBytes(best, term);
        }
        return best;
    }

    const std::uint8_t* m_source;
    std::ptrdiff_t m_w, m_h;
    std::ptrdiff_t m_span;    // padded columns: the wrapped radius on either side
    std::ptrdiff_t m_stride;  // bytes per wire array, with room for a block read past the end
    std::vector<std::uint8_t> m_sorted;
    std::vector<std::uint8_t> m_pairs;
};

template <int N>
void MedianOfSquareWindow(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                          std::uint8_t* destination)
{
    // Later rows read the rows above them, which destination would have replaced.
    std::vector<std::uint8_t> copy;
    if (destination == source) {
        copy.assign(source, source + static_cast<std::ptrdiff_t>(width) * height);
        source = copy.data();
    }
    CNetworkMedian<N> median(source, width, height);
    for (std::ptrdiff_t y = 0; y < height; ++y) median.Row(y, destination + y * static_cast<std::ptrdiff_t>(width));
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
    // The square windows of the edge maps have sorting networks; any other window its histogram.
    if (windowRows == windowColumns && windowRows == 3)
        MedianOfSquareWindow<3>(source, width, height, destination);
    else if (windowRows == windowColumns && windowRows == 5)
        MedianOfSquareWindow<5>(source, width, height, destination);
    else if (windowRows == windowColumns && windowRows == 7)
        MedianOfSquareWindow<7>(source, width, height, destination);
    else
        MedianOfAnyWindow(source, width, height, destination, windowRows, windowColumns);
}

}  // namespace Corvane
