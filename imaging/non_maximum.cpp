#include "imaging/non_maximum.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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

void CNonMaximumSuppression::SuppressNonMaximaChecked(vigra::BImage& destination, const vigra::BImage& source) const
{
    if (source.width() < 1 || source.height() < 1 || m_radius < 0) ThrowImageFilterError();
    const std::int32_t w = static_cast<std::int32_t>(source.width());
    const std::int32_t h = static_cast<std::int32_t>(source.height());
    vigra::BImage alongRows(w, h), alongColumns(w, h);
    SuppressNonMaximaLines(source.data(), w, h, alongRows.begin(), 'H', m_radius);
    SuppressNonMaximaLines(source.data(), w, h, alongColumns.begin(), 'V', m_radius);
    if (destination.width() != w || destination.height() != h) destination.resize(w, h, 0);
    std::transform(alongRows.begin(), alongRows.end(), alongColumns.begin(), destination.begin(),
                   [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
}

}  // namespace Corvane
