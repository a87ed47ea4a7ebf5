#include "imaging/linear_resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <vigra/error.hxx>

namespace Corvane {

namespace {

// The image library divides the reduction factor by this before smoothing.
constexpr double kSmoothingScale = 2.0;

// Columns smoothed side by side: the strip's causal pass stays in the cache.
constexpr std::ptrdiff_t kStripColumns = 32;

// Where the outputs 1 .. m - 2 of a line of n samples resampled to m read: (1 - weight) * in[index] +
// weight * in[index + 1]; the position walks as the image library walks it, so the weights are the
// same doubles.
struct CLinePositions {
    std::vector<std::ptrdiff_t> index;
    std::vector<double> weight;

    CLinePositions(std::ptrdiff_t n, std::ptrdiff_t m)
        : index(static_cast<std::size_t>(m), 0), weight(static_cast<std::size_t>(m), 0.0)
    {
        const double dx = static_cast<double>(n - 1) / static_cast<double>(m - 1);
        double x = dx;
        std::ptrdiff_t i1 = 0;
        for (std::ptrdiff_t k = 1; k < m - 1; ++k, x += dx) {
            if (x >= 1.0) {
                const int xx = static_cast<int>(x);
                i1 += xx;
                x -= static_cast<double>(xx);
            }
            index[static_cast<std::size_t>(k)] = i1;
            weight[static_cast<std::size_t>(k)] = x;
        }
    }
};

// The recursive smoothing's constants for a reduction of n samples to m.
struct CSmoothing {
    double b;
    double start;  // 1 / (1 - b): the repeated border
    double norm;

    CSmoothing(std::ptrdiff_t n, std::ptrdiff_t m)
    {
        const double scale = static_cast<double>(n) / static_cast<double>(m) / kSmoothingScale;
        b = std::exp(-1.0 / scale);
        start = 1.0 / (1.0 - b);
        norm = (1.0 - b) / (1.0 + b);
    }
};

// 8 bits from a double as the image library converts: clamped, then rounded half up.
std::uint8_t ToByte(double v) { return v <= 0.0 ? 0 : v >= 255.0 ? 255 : static_cast<std::uint8_t>(v + 0.5); }

// Smooths one line of n samples in[0], in[step], ... into out[0 .. n-1] (out may be in when step is 1).
template <typename T>
void SmoothLine(const T* in, std::ptrdiff_t step, std::ptrdiff_t n, const CSmoothing& s, double* out)
{
    double old = s.start * in[0];
    for (std::ptrdiff_t x = 0; x < n; ++x) {
        old = in[x * step] + s.b * old;
        out[x] = old;
    }
    old = s.start * in[(n - 1) * step];
    for (std::ptrdiff_t x = n - 1; x >= 0; --x) {
        const double f = s.b * old;
        old = in[x * step] + f;
        out[x] = s.norm * (out[x] + f);
    }
}

// Smooths the columns c0 .. c0 + sw - 1 of the h x w source into `strip` (h rows of kStripColumns),
// causal pass top down and anti-causal pass bottom up, as SmoothLine does for one line.
void SmoothColumnStrip(const std::uint8_t* source, std::ptrdiff_t w, std::ptrdiff_t h, std::ptrdiff_t c0,
                       std::ptrdiff_t sw, const CSmoothing& s, double* strip)
{
    double old[kStripColumns];
    for (std::ptrdiff_t c = 0; c < sw; ++c) old[c] = s.start * source[c0 + c];
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        const std::uint8_t* in = source + y * w + c0;
        double* out = strip + y * kStripColumns;
        for (std::ptrdiff_t c = 0; c < sw; ++c) {
            old[c] = in[c] + s.b * old[c];
            out[c] = old[c];
        }
    }
    for (std::ptrdiff_t c = 0; c < sw; ++c) old[c] = s.start * source[(h - 1) * w + c0 + c];
    for (std::ptrdiff_t y = h - 1; y >= 0; --y) {
        const std::uint8_t* in = source + y * w + c0;
        double* out = strip + y * kStripColumns;
        for (std::ptrdiff_t c = 0; c < sw; ++c) {
            const double f = s.b * old[c];
            old[c] = in[c] + f;
            out[c] = s.norm * (out[c] + f);
        }
    }
}

// Interpolates nh rows of `columns` (rows `stride` apart, `count` values each) into tmp's columns
// c0 .. c0 + count - 1: the first and last rows are copied, the others blended between two rows.
template <typename T>
void InterpolateDown(const T* columns, std::ptrdiff_t stride, std::ptrdiff_t h, std::ptrdiff_t count,
                     const CLinePositions& down, std::ptrdiff_t nh, std::ptrdiff_t w, std::ptrdiff_t c0, double* tmp)
{
    for (std::ptrdiff_t c = 0; c < count; ++c) {
        tmp[c0 + c] = columns[c];
        tmp[(nh - 1) * w + c0 + c] = columns[(h - 1) * stride + c];
    }
    for (std::ptrdiff_t k = 1; k < nh - 1; ++k) {
        const double t = down.weight[static_cast<std::size_t>(k)];
        const double t1 = 1.0 - t;
        const T* a = columns + down.index[static_cast<std::size_t>(k)] * stride;
        const T* b = a + stride;
        double* out = tmp + k * w + c0;
        for (std::ptrdiff_t c = 0; c < count; ++c) out[c] = t1 * a[c] + t * b[c];
    }
}

// The row pass: each of the nh rows of tmp (w doubles), smoothed into `line` first when the width
// shrinks, is interpolated to nw bytes of the destination.
void ResizeRows(const double* tmp, std::ptrdiff_t w, std::ptrdiff_t nh, std::ptrdiff_t nw, double* line,
                std::uint8_t* destination)
{
    const CLinePositions across(w, nw);
    const bool shrink = nw < w;
    const CSmoothing s(w, shrink ? nw : w);
    for (std::ptrdiff_t y = 0; y < nh; ++y) {
        const double* row = tmp + y * w;
        if (shrink) {
            SmoothLine(row, 1, w, s, line);
            row = line;
        }
        std::uint8_t* out = destination + y * nw;
        out[0] = ToByte(row[0]);
        out[nw - 1] = ToByte(row[w - 1]);
        for (std::ptrdiff_t k = 1; k < nw - 1; ++k) {
            const double t = across.weight[static_cast<std::size_t>(k)];
            const double* a = row + across.index[static_cast<std::size_t>(k)];
            out[k] = ToByte((1.0 - t) * a[0] + t * a[1]);
        }
    }
}

}  // namespace

void ResizeLinear(const std::uint8_t* source, std::int32_t width, std::int32_t height, std::uint8_t* destination,
                  std::int32_t newWidth, std::int32_t newHeight, std::vector<double>& scratch)
{
    vigra_precondition((width > 1) && (height > 1), "resizeImageLinearInterpolation(): Source image too small.\n");
    vigra_precondition((newWidth > 1) && (newHeight > 1),
                       "resizeImageLinearInterpolation(): Destination image too small.\n");
    const std::ptrdiff_t w = width, h = height, nw = newWidth, nh = newHeight;

    // Column pass into tmp (nh rows of w doubles); a strip of columns is smoothed in `strip` (h rows
    // of kStripColumns doubles) first when the height shrinks. The row pass smooths into `line`.
    const std::size_t tmpSize = static_cast<std::size_t>(nh * w);
    const std::size_t stripSize = static_cast<std::size_t>(h * kStripColumns);
    scratch.resize(tmpSize + stripSize + static_cast<std::size_t>(w));
    double* tmp = scratch.data();
    double* strip = tmp + tmpSize;
    double* line = strip + stripSize;

    const CLinePositions down(h, nh);
    if (nh < h) {
        const CSmoothing s(h, nh);
        for (std::ptrdiff_t c0 = 0; c0 < w; c0 += kStripColumns) {
            const std::ptrdiff_t sw = std::min(kStripColumns, w - c0);
            SmoothColumnStrip(source, w, h, c0, sw, s, strip);
            InterpolateDown(static_cast<const double*>(strip), kStripColumns, h, sw, down, nh, w, c0, tmp);
        }
    } else {
        InterpolateDown(source, w, h, w, down, nh, w, 0, tmp);
    }
    ResizeRows(tmp, w, nh, nw, line, destination);
}

}  // namespace Corvane
