#include "imaging/derivative.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Weights of the 3 x 3 Gaussian-derivative kernel: wc at the corners, we at the edge centres, and
// the output factor K. They are fixed values: every edge map, and so every template, depends on them
// exactly.
struct DerivativeWeights {
    double corner;
    double edge;
    double factor;
};

DerivativeWeights ComputeWeights()
{
    const double s = std::sqrt(3.0);
    const double e1 = std::exp(-2.0 * (s - 3.0) * (s - 3.0) / 36.734693877551024);
    const double e2 = std::exp(-((2.0 - s) + (s + 2.0)) / 6.122448979591837);
    const double e3 = std::exp(-2.0 * (s + 3.0) * (s + 3.0) / 36.734693877551024);
    DerivativeWeights weights;
    weights.corner = (e2 + e1) * (3.0 - s) + (e3 + e2) * (s + 3.0);
    weights.edge = 2.0 * ((3.0 - s) * (e3 + e2) + (e2 + e1) * (s + 3.0));
    weights.factor = -0.025465151515151514;
    return weights;
}

void CheckFilterInput(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                      const std::uint8_t* destination)
{
    if (!source || !destination || width < 3 || height < 3) ThrowImageFilterError();
}

void CheckSameSize(const vigra::BImage& destination, const vigra::BImage& source)
{
    if (destination.width() != source.width() || destination.height() != source.height())
        ThrowImageFilterError();
    if (source.width() < 3 || source.height() < 3) ThrowImageFilterError();
}

// The 3 x 3 responses of one image: a double copy with a one-pixel border by the strip border rule.
class CDerivative3x3 {
public:
    CDerivative3x3(const std::uint8_t* source, std::ptrdiff_t width, std::ptrdiff_t height)
        : m_weights(ComputeWeights()), m_stride(width + 2), m_padded(static_cast<std::size_t>((width + 2) * (height + 2)))
    {
        for (std::ptrdiff_t py = 0; py < height + 2; ++py) {
            std::ptrdiff_t y = py - 1;
            if (y < 0) y = 1;
            if (y >= height) y = height - 2;
            for (std::ptrdiff_t px = 0; px < width + 2; ++px) {
                std::ptrdiff_t x = px - 1;
                if (x < 0) x = width - 1;
                if (x >= width) x = 0;
                m_padded[static_cast<std::size_t>(py * m_stride + px)] = source[y * width + x];
            }
        }
    }

    // Neighbour (dx, dy) of pixel (x, y).
    double At(std::ptrdiff_t x, std::ptrdiff_t y, int dx, int dy) const
    {
        return m_padded[static_cast<std::size_t>((y + 1 + dy) * m_stride + (x + 1 + dx))];
    }

    double Vertical(std::ptrdiff_t x, std::ptrdiff_t y) const
    {
        const double wc = m_weights.corner, we = m_weights.edge;
        return m_weights.factor * ((wc * At(x, y, -1, -1) + we * At(x, y, 0, -1) + wc * At(x, y, 1, -1)) -
                                   (wc * At(x, y, -1, 1) + we * At(x, y, 0, 1) + wc * At(x, y, 1, 1)));
    }

    double Horizontal(std::ptrdiff_t x, std::ptrdiff_t y) const
    {
        const double wc = m_weights.corner, we = m_weights.edge;
        return m_weights.factor * ((wc * At(x, y, 1, -1) + we * At(x, y, 1, 0) + wc * At(x, y, 1, 1)) -
                                   (wc * At(x, y, -1, -1) + we * At(x, y, -1, 0) + wc * At(x, y, -1, 1)));
    }

private:
    DerivativeWeights m_weights;
    std::ptrdiff_t m_stride;
    std::vector<double> m_padded;
};

std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

namespace {

// Two doubles side by side; the arithmetic is the same IEEE arithmetic as on single doubles.
typedef double DoublePair __attribute__((vector_size(16)));
typedef std::int32_t IntPair __attribute__((vector_size(8)));

DoublePair LoadPair(const double* p)
{
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DoublePair SquareRoot(DoublePair v)
{
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return DoublePair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// The squared gradient magnitude of an image row by row, reading the source through the strip border
// rule without a padded copy. Every product weight * grey comes from a table and every sum is formed
// in the order of CDerivative3x3, so the results are the same doubles: with columnSum(x) =
// wc p(x, y-1) + we p(x, y) + wc p(x, y+1) and rowSum(r, x) = wc p(x-1, r) + we p(x, r) + wc p(x+1, r),
// horizontal = K (columnSum(x+1) - columnSum(x-1)) and vertical = K (rowSum(y-1, x) - rowSum(y+1, x)).
class CGradientRows {
public:
    CGradientRows(const std::uint8_t* source, std::ptrdiff_t width, std::ptrdiff_t height)
        : m_source(source), m_w(width), m_h(height),
          m_buffers(static_cast<std::size_t>((kRowSlots + 1) * (width + 2)))
    {
        const DerivativeWeights weights = ComputeWeights();
        m_factor = weights.factor;
        for (int v = 0; v < 256; ++v) {
            m_corner[v] = weights.corner * static_cast<double>(v);
            m_edge[v] = weights.edge * static_cast<double>(v);
        }
        for (int i = 0; i < kRowSlots; ++i) {
            m_rowSums[i] = m_buffers.data() + i * (m_w + 2);
            m_rowOf[i] = -1;
        }
        m_columnSums = m_buffers.data() + kRowSlots * (m_w + 2) + 1;  // [-1, w]: wrapped at both ends
    }

    // squares[x] = the squared magnitude at (x, y), x < width.
    void Row(std::ptrdiff_t y, double* squares)
    {
        const std::uint8_t* up = m_source + (y == 0 ? 1 : y - 1) * m_w;
        const std::uint8_t* mid = m_source + y * m_w;
        const std::uint8_t* down = m_source + (y == m_h - 1 ? m_h - 2 : y + 1) * m_w;
        double* columns = m_columnSums;
        for (std::ptrdiff_t x = 0; x < m_w; ++x) columns[x] = m_corner[up[x]] + m_edge[mid[x]] + m_corner[down[x]];
        columns[-1] = columns[m_w - 1];
        columns[m_w] = columns[0];
        const std::ptrdiff_t rowAbove = y == 0 ? 1 : y - 1, rowBelow = y == m_h - 1 ? m_h - 2 : y + 1;
        const double* above = RowSums(rowAbove, rowBelow);
        const double* below = RowSums(rowBelow, rowAbove);
        const DoublePair factor = DoublePair{} + m_factor;
        std::ptrdiff_t x = 0;
        for (; x + 2 <= m_w; x += 2) {
            const DoublePair horizontal = factor * (LoadPair(columns + x + 1) - LoadPair(columns + x - 1));
            const DoublePair vertical = factor * (LoadPair(above + x) - LoadPair(below + x));
            const DoublePair square = horizontal * horizontal + vertical * vertical;
            std::memcpy(squares + x, &square, sizeof square);
        }
        for (; x < m_w; ++x) {
            const double horizontal = m_factor * (columns[x + 1] - columns[x - 1]);
            const double vertical = m_factor * (above[x] - below[x]);
            squares[x] = horizontal * horizontal + vertical * vertical;
        }
    }

private:
    // The row sums of source row r. Source row r serves output rows r - 1 and r + 1, so the sums of
    // the last few rows are kept; a new row replaces the topmost one other than row keep.
    const double* RowSums(std::ptrdiff_t r, std::ptrdiff_t keep)
    {
        int slot = -1;
        for (int i = 0; i < kRowSlots; ++i) {
            if (m_rowOf[i] == r) return m_rowSums[i];
            if (m_rowOf[i] != keep && (slot < 0 || m_rowOf[i] < m_rowOf[slot])) slot = i;
        }
        m_rowOf[slot] = r;
        double* sums = m_rowSums[slot];
        const std::uint8_t* p = m_source + r * m_w;
        const std::ptrdiff_t last = m_w - 1;
        sums[0] = m_corner[p[last]] + m_edge[p[0]] + m_corner[p[1]];
        for (std::ptrdiff_t x = 1; x < last; ++x) sums[x] = m_corner[p[x - 1]] + m_edge[p[x]] + m_corner[p[x + 1]];
        sums[last] = m_corner[p[last - 1]] + m_edge[p[last]] + m_corner[p[0]];
        return sums;
    }

    const std::uint8_t* m_source;
    std::ptrdiff_t m_w, m_h;
    double m_factor = 0.0;
    double m_corner[256];
    double m_edge[256];
    static constexpr int kRowSlots = 4;
    std::vector<double> m_buffers;
    double* m_rowSums[kRowSlots];
    std::ptrdiff_t m_rowOf[kRowSlots];
    double* m_columnSums;
};

}  // namespace

void GradientMagnitude8(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                        std::uint8_t* destination)
{
    std::vector<double> scratch;
    GradientMagnitude8(source, width, height, destination, scratch);
}

void GradientMagnitude8(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                        std::uint8_t* destination, std::vector<double>& scratch)
{
    CheckFilterInput(source, width, height, destination);
    const std::ptrdiff_t w = width, h = height;
    // The squared magnitudes are kept until the largest is known (the square root keeps the order, so
    // the root of the largest square is the largest magnitude), then scaled.
    scratch.resize(static_cast<std::size_t>(w * h));
    CGradientRows rows(source, w, h);
    // Two running maxima side by side; the maximum does not depend on the order.
    DoublePair largestPair = DoublePair{};
    double largestSquare = 0.0;
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        double* squares = scratch.data() + y * w;
        rows.Row(y, squares);
        std::ptrdiff_t x = 0;
        for (; x + 2 <= w; x += 2) {
            const DoublePair v = LoadPair(squares + x);
            largestPair = v > largestPair ? v : largestPair;
        }
        for (; x < w; ++x) largestSquare = std::max(largestSquare, squares[x]);
    }
    largestSquare = std::max({largestSquare, largestPair[0], largestPair[1]});
    const double largest = std::sqrt(largestSquare);
    if (!(largest > 0.0)) {
        std::fill(destination, destination + w * h, std::uint8_t{0});
        return;
    }
    // ToByte(min(255, sqrt(square) * 255 / largest + 0.5)), two at a time: the value is at least 0.5,
    // so the clamp is the truncation alone. Every source pixel has been read, so destination may be the
    // source.
    const DoublePair top = DoublePair{} + 255.0, half = DoublePair{} + 0.5, divisor = DoublePair{} + largest;
    const double* squares = scratch.data();
    const std::ptrdiff_t n = w * h;
    std::ptrdiff_t i = 0;
    for (; i + 2 <= n; i += 2) {
        DoublePair v = SquareRoot(LoadPair(squares + i)) * top / divisor + half;
        v = v < top ? v : top;
        const IntPair bytes = __builtin_convertvector(v, IntPair);
        destination[i] = static_cast<std::uint8_t>(bytes[0]);
        destination[i + 1] = static_cast<std::uint8_t>(bytes[1]);
    }
    for (; i < n; ++i) destination[i] = ToByte(std::min(255.0, std::sqrt(squares[i]) * 255.0 / largest + 0.5));
}

void GradientMagnitudeChecked(vigra::BImage& destination, const vigra::BImage& source)
{
    std::vector<double> scratch;
    GradientMagnitudeChecked(destination, source, scratch);
}

void GradientMagnitudeChecked(vigra::BImage& destination, const vigra::BImage& source, std::vector<double>& scratch)
{
    CheckSameSize(destination, source);
    GradientMagnitude8(source.data(), static_cast<std::int32_t>(source.width()),
                       static_cast<std::int32_t>(source.height()), destination.begin(), scratch);
}

void DerivativeResponseToBytes(vigra::BImage& destination, const vigra::BImage& source)
{
    CheckSameSize(destination, source);
    const std::ptrdiff_t w = source.width(), h = source.height();
    const CDerivative3x3 derivative(source.data(), w, h);

    std::vector<double> response(static_cast<std::size_t>(w * h));
    double lowest = 1e6;
    double highest = -1e6;
    for (std::ptrdiff_t y = 0; y < h; ++y)
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const double r = std::fabs(derivative.Vertical(x, y));
            response[static_cast<std::size_t>(y * w + x)] = r;
            lowest = std::min(lowest, r);
            highest = std::max(highest, r);
        }

    std::uint8_t* out = destination.begin();
    if (highest == lowest) {
        std::fill(out, out + w * h, std::uint8_t{0});
        return;
    }
    const double scale = 255.0 / (highest - lowest);
    for (std::size_t i = 0; i < response.size(); ++i)
        out[i] = ToByte(response[i] * scale + (255.0 - scale * highest) + 0.5);
}

}  // namespace Corvane
