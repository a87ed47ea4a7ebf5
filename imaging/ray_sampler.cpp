#include "imaging/ray_sampler.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"

namespace Corvane {

namespace {

constexpr double kTwoPi = 2.0 * kPi;

// Directions of the N rays, (cos, sin) of 2 pi k / N in double precision; built once, then read-only, so
// concurrent samplers may share them.
template <int N>
const std::array<Point2d, N>& DirectionTable()
{
    static const std::array<Point2d, N> table = [] {
        std::array<Point2d, N> t{};
        for (int k = 0; k < N; ++k) {
            const double angle = kTwoPi * k / N;
            t[k] = {std::cos(angle), std::sin(angle)};
        }
        return t;
    }();
    return table;
}

// Index of the pixel at coordinate v truncated towards zero and clamped to [0, size - 1]. The clamping is
// decided in double, so a far-off coordinate never reaches an out-of-range integer conversion.
inline std::size_t ClampedIndex(double v, int size)
{
    if (!(v > 0.0)) return 0;  // also (-1, 0], which truncates to 0
    const double last = static_cast<double>(size - 1);
    if (v >= last) return static_cast<std::size_t>(size - 1);
    return static_cast<std::size_t>(v);  // 0 < v < size - 1: the conversion truncates towards zero
}

// One ray: rowCount unit steps from (x, y) along (dx, dy), written down column `column` of the strip.
inline void SampleRay(unsigned char* strip, int rayCount, int rowCount, int column, double x, double y,
                      double dx, double dy, const unsigned char* image, int width, int height)
{
    unsigned char* out = strip + column;
    for (int r = 0; r < rowCount; ++r) {
        x += dx;
        y += dy;
        *out = image[ClampedIndex(y, height) * static_cast<std::size_t>(width) + ClampedIndex(x, width)];
        out += rayCount;
    }
}

template <int N>
void SampleFromTable(unsigned char* strip, int rowCount, double cx, double cy, const unsigned char* image,
                     int width, int height)
{
    const std::array<Point2d, N>& directions = DirectionTable<N>();
    for (int k = 0; k < N; ++k)
        SampleRay(strip, N, rowCount, k, cx, cy, directions[k].x, directions[k].y, image, width, height);
}

// Any other ray count: the directions come from a rotation recurrence, renormalised at every step.
void SampleByRotation(unsigned char* strip, int rayCount, int rowCount, double cx, double cy,
                      const unsigned char* image, int width, int height)
{
    const double step = kTwoPi / rayCount;
    const double beta = std::sin(step);
    const double alpha = -2.0 * std::sin(step / 2.0) * std::sin(step / 2.0);
    double c = 1.0, s = 0.0;
    for (int k = 0; k < rayCount; ++k) {
        const double dx = std::fabs(c) < 1e-15 ? 0.0 : c;
        const double dy = std::fabs(s) < 1e-15 ? 0.0 : s;
        SampleRay(strip, rayCount, rowCount, k, cx, cy, dx, dy, image, width, height);

        const double cn = c * alpha + c - s * beta;
        const double sn = s * alpha + s + c * beta;
        const double f = 1.5 - (cn * cn + sn * sn) / 2.0;
        c = cn * f;
        s = sn * f;
    }
}

}  // namespace

void CRaySampler::SetCentre(const Point2d& centre)
{
    if (!(centre.x >= 0.0) || !(centre.y >= 0.0) || !std::isfinite(centre.x) || !std::isfinite(centre.y))
        ThrowImageFilterError();
    m_x = centre.x;
    m_y = centre.y;
}

void CRaySampler::Sample(unsigned char* strip, int rayCount, int rowCount, const unsigned char* image, int width,
                         int height) const
{
    if (!strip || rayCount < 1 || rowCount < 1) throw ImageFilter::CImageFilterError("empty polar strip");
    if (!image || width < 1 || height < 1) throw ImageFilter::CImageFilterError("empty source image");

    if (rayCount == 256)
        SampleFromTable<256>(strip, rowCount, m_x, m_y, image, width, height);
    else if (rayCount == 512)
        SampleFromTable<512>(strip, rowCount, m_x, m_y, image, width, height);
    else
        SampleByRotation(strip, rayCount, rowCount, m_x, m_y, image, width, height);
}

void CRaySampler::SampleImage(GRAY_IMAGE* strip, const GRAY_IMAGE* image) const
{
    if (!strip || !image) throw ImageFilter::CImageFilterError("missing image record");
    if (strip->width > INT_MAX || strip->height > INT_MAX || image->width > INT_MAX || image->height > INT_MAX)
        throw ImageFilter::CImageFilterError("image too large");
    Sample(strip->data, static_cast<int>(strip->width), static_cast<int>(strip->height), image->data,
           static_cast<int>(image->width), static_cast<int>(image->height));
}

}  // namespace Corvane
