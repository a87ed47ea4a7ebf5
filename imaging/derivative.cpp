#include "imaging/derivative.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Weights of the 3 x 3 Gaussian-derivative kernel: wc at the corners, we at the edge centres, and
// the output factor K, computed as the original tuning derived them.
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

void GradientMagnitude8(const std::uint8_t* source, std::int32_t width, std::int32_t height,
                        std::uint8_t* destination)
{
    CheckFilterInput(source, width, height, destination);
    const std::ptrdiff_t w = width, h = height;
    const CDerivative3x3 derivative(source, w, h);

    std::vector<double> magnitude(static_cast<std::size_t>(w * h));
    double largest = 0.0;
    for (std::ptrdiff_t y = 0; y < h; ++y)
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const double horizontal = derivative.Horizontal(x, y);
            const double vertical = derivative.Vertical(x, y);
            const double m = std::sqrt(horizontal * horizontal + vertical * vertical);
            magnitude[static_cast<std::size_t>(y * w + x)] = m;
            largest = std::max(largest, m);
        }

    for (std::size_t i = 0; i < magnitude.size(); ++i)
        destination[i] = largest > 0.0 ? ToByte(std::min(255.0, magnitude[i] * 255.0 / largest + 0.5)) : 0;
}

void GradientMagnitudeChecked(vigra::BImage& destination, const vigra::BImage& source)
{
    CheckSameSize(destination, source);
    GradientMagnitude8(source.data(), static_cast<std::int32_t>(source.width()),
                       static_cast<std::int32_t>(source.height()), destination.begin());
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
