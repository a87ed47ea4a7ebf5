#include "imaging/non_maximum.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "imaging/byte_vectors.h"
#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Suppresses one line of n samples into `out`: the sample survives when it is the first maximum of
// its clipped window (a later equal value does not replace an earlier one).
void SuppressLine(const std::uint8_t* line, std::ptrdiff_t n, std::ptrdiff_t radius, std::uint8_t* out)
{
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, i - radius);
        const std::ptrdiff_t last = std::min<std::ptrdiff_t>(n - 1, i + radius);
        const std::uint8_t* top = std::max_element(line + first, line + last + 1);
        out[i] = top - line == i ? line[i] : 0;
    }
}

}  // namespace

void SuppressNonMaximaLines(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                            std::uint8_t* destination, char direction, std::int32_t radius)
{
    if (!source || !destination || width < 1 || height < 1 || radius < 0) ThrowImageFilterError();
    if (direction != 'H' && direction != 'V') return;

    const std::ptrdiff_t w = width, h = height;
    // The whole line is gathered before any result goes back, so every test sees unsuppressed
    // samples even when destination is the source.
    const bool rows = direction == 'H';
    const std::ptrdiff_t lines = rows ? h : w;
    const std::ptrdiff_t length = rows ? w : h;
    const std::ptrdiff_t step = rows ? 1 : w;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(length));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    for (std::ptrdiff_t k = 0; k < lines; ++k) {
        const std::ptrdiff_t start = rows ? k * w : k;
        for (std::ptrdiff_t i = 0; i < length; ++i) in[static_cast<std::size_t>(i)] = source[start + i * step];
        SuppressLine(in.data(), length, radius, out.data());
        for (std::ptrdiff_t i = 0; i < length; ++i) destination[start + i * step] = out[static_cast<std::size_t>(i)];
    }
}

namespace {

// Row y of the suppression along columns, 16 columns at a time: a sample survives when every sample
// up to `radius` rows above is smaller and every one up to `radius` rows below is not larger.
void SuppressColumnsOfRow(const std::uint8_t* source, std::ptrdiff_t w, std::ptrdiff_t h, std::ptrdiff_t y,
                          std::ptrdiff_t radius, std::uint8_t* out)
{
    const std::uint8_t* centre = source + y * w;
    const std::ptrdiff_t above = std::min(radius, y);
    const std::ptrdiff_t below = std::min(radius, h - 1 - y);
    std::ptrdiff_t x = 0;
    for (; x + kByteLanes <= w; x += kByteLanes) {
        const ByteVector v = LoadBytes(centre + x);
        ByteVector keep = SplatBytes(0xff);
        for (std::ptrdiff_t d = 1; d <= above; ++d) keep &= LessMask(LoadBytes(centre - d * w + x), v);
        for (std::ptrdiff_t d = 1; d <= below; ++d) keep &= LessEqualMask(LoadBytes(centre + d * w + x), v);
        StoreBytes(out + x, keep & v);
    }
    for (; x < w; ++x) {
        const std::uint8_t v = centre[x];
        bool keep = true;
        for (std::ptrdiff_t d = 1; d <= above; ++d) keep = keep && centre[x - d * w] < v;
        for (std::ptrdiff_t d = 1; d <= below; ++d) keep = keep && centre[x + d * w] <= v;
        out[x] = keep ? v : 0;
    }
}

// One sample of the suppression along a row of n samples, with the window clipped to the row.
std::uint8_t SuppressRowSample(const std::uint8_t* line, std::ptrdiff_t n, std::ptrdiff_t i, std::ptrdiff_t radius)
{
    const std::uint8_t v = line[i];
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - radius); j < i; ++j)
        if (line[j] >= v) return 0;
    for (std::ptrdiff_t j = i + 1; j <= std::min(n - 1, i + radius); ++j)
        if (line[j] > v) return 0;
    return v;
}

// The suppression along one row, combined into out by the larger value. Columns whose window lies
// inside the row go 16 at a time.
void SuppressRowInto(const std::uint8_t* line, std::ptrdiff_t n, std::ptrdiff_t radius, std::uint8_t* out)
{
    std::ptrdiff_t x = 0;
    for (; x < std::min(radius, n); ++x) out[x] = std::max(out[x], SuppressRowSample(line, n, x, radius));
    for (; x + kByteLanes + radius <= n; x += kByteLanes) {
        const ByteVector v = LoadBytes(line + x);
        ByteVector keep = SplatBytes(0xff);
        for (std::ptrdiff_t d = 1; d <= radius; ++d) {
            keep &= LessMask(LoadBytes(line + x - d), v);
            keep &= LessEqualMask(LoadBytes(line + x + d), v);
        }
        StoreBytes(out + x, MaxBytes(LoadBytes(out + x), keep & v));
    }
    for (; x < n; ++x) out[x] = std::max(out[x], SuppressRowSample(line, n, x, radius));
}

}  // namespace

void CNonMaximumSuppression::SuppressNonMaximaChecked(vigra::BImage& destination, const vigra::BImage& source) const
{
    if (source.width() < 1 || source.height() < 1 || m_radius < 0) ThrowImageFilterError();
    const std::ptrdiff_t w = source.width(), h = source.height();
    // Rows are written while later rows still read the ones above them, so a destination that is the
    // source works on a copy.
    std::vector<std::uint8_t> copy;
    const std::uint8_t* pixels = source.data();
    if (destination.data() == source.data()) {
        copy.assign(source.data(), source.data() + w * h);
        pixels = copy.data();
    }
    if (destination.width() != w || destination.height() != h) destination.resize(w, h, 0);
    // A radius beyond the image reaches no further than the image.
    const std::ptrdiff_t radius = std::min<std::ptrdiff_t>(m_radius, std::max(w, h));
    std::uint8_t* out = destination.begin();
    for (std::ptrdiff_t y = 0; y < h; ++y) {
        SuppressColumnsOfRow(pixels, w, h, y, radius, out + y * w);
        SuppressRowInto(pixels + y * w, w, radius, out + y * w);
    }
}

}  // namespace Corvane
