#include "platform/capture/iris_texture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "imaging/math_constants.h"
#include "platform/capture/seeded_random.h"

namespace Platform {
namespace Capture {

namespace {

using Corvane::kPi;

// The grid: angle columns all around, tissue rows from a little inside the pupil margin to a little beyond
// the limbus (pupil offsets and edge ramps reach there).
constexpr int kAngles = 1024;
constexpr int kRows = 160;
constexpr double kFirstT = -0.2;
constexpr double kLastT = 1.15;

double RowT(int row) { return kFirstT + (kLastT - kFirstT) * row / (kRows - 1); }

// The ring's geometry, for sizes given in pixels.
struct Ring {
    double pupilRadius;
    double width;  // limbus minus pupil radius, at least 1 px
    double RadiusAt(double t) const { return std::max(1.0, pupilRadius + t * width); }
    double RowsPerPixel() const { return (kRows - 1) / ((kLastT - kFirstT) * width); }
    double ColumnsPerPixel(double t) const { return kAngles / (2 * kPi * RadiusAt(t)); }
};

using Grid = std::vector<double>;
double& Cell(Grid& g, int row, int column) { return g[static_cast<std::size_t>(row) * kAngles + column]; }

// Three passes of a moving average of 2h + 1 values approximate a Gaussian of variance h (h + 1).
int BoxRadiusFor(double sigma)
{
    if (!(sigma > 0)) return 0;
    return static_cast<int>(std::floor((-1 + std::sqrt(1 + 4 * sigma * sigma)) / 2 + 0.5));
}

// Gaussian-like smoothing of the n values at `line`, which wrap around. `sums` is working space.
void SmoothCircular(double* line, int n, double sigma, std::vector<double>& sums)
{
    const int h = std::min(BoxRadiusFor(sigma), (n - 1) / 2);
    if (h == 0) return;
    sums.resize(static_cast<std::size_t>(n) + 2 * h + 1);
    for (int pass = 0; pass < 3; ++pass) {
        // Running sums of the line extended by h values at each end.
        double sum = 0;
        sums[0] = 0;
        for (int k = 0; k < n + 2 * h; ++k) {
            const int i = k - h;
            sum += line[i < 0 ? i + n : i >= n ? i - n : i];
            sums[k + 1] = sum;
        }
        for (int i = 0; i < n; ++i) line[i] = (sums[i + 2 * h + 1] - sums[i]) / (2 * h + 1);
    }
}

// The same smoothing down every column of the grid at once (rows beyond the ends repeat the end rows).
void SmoothColumns(Grid& g, double sigma, Grid& scratch)
{
    const int h = std::min(BoxRadiusFor(sigma), (kRows - 1) / 2);
    if (h == 0) return;
    scratch.resize(g.size());
    std::vector<double> window(kAngles);
    auto row = [](Grid& grid, int r) { return &grid[static_cast<std::size_t>(std::clamp(r, 0, kRows - 1)) * kAngles]; };
    for (int pass = 0; pass < 3; ++pass) {
        std::fill(window.begin(), window.end(), 0.0);
        for (int r = -h; r <= h; ++r) {
            const double* in = row(g, r);
            for (int c = 0; c < kAngles; ++c) window[c] += in[c];
        }
        for (int r = 0; r < kRows; ++r) {
            double* out = row(scratch, r);
            const double* entering = row(g, r + h + 1);
            const double* leaving = row(g, r - h);
            for (int c = 0; c < kAngles; ++c) {
                out[c] = window[c] / (2 * h + 1);
                window[c] += entering[c] - leaving[c];
            }
        }
        g.swap(scratch);
    }
}

// Scales the grid to mean 0 and deviation 1 over the ring itself (0 <= t <= 1).
void Standardise(Grid& g)
{
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int row = 0; row < kRows; ++row) {
        if (RowT(row) < 0 || RowT(row) > 1) continue;
        for (int c = 0; c < kAngles; ++c) sum += Cell(g, row, c), sum2 += Cell(g, row, c) * Cell(g, row, c), ++n;
    }
    const double mean = sum / n;
    const double deviation = std::sqrt(std::max(sum2 / n - mean * mean, 1e-30));
    for (double& v : g) v = (v - mean) / deviation;
}

// Adds `weight` times white noise smoothed to blobs of the given size (Gaussian sigmas in px around the
// eye and along the radius) and scaled to deviation 1 over the ring. With brightKept below 1 the blobs lean
// dark: their bright side is scaled by it before the field is scaled again. `field` and `scratch` are
// working space.
void AddSmoothNoise(Grid& sum, double weight, std::mt19937& rng, const Ring& ring, double angularSigma,
                    double radialSigma, Grid& field, Grid& scratch, double brightKept = 1)
{
    field.resize(sum.size());
    for (double& v : field) v = UniformOpen01(rng) - 0.5;
    std::vector<double> sums;
    for (int r = 0; r < kRows; ++r)
        SmoothCircular(&Cell(field, r, 0), kAngles, angularSigma * ring.ColumnsPerPixel(RowT(r)), sums);
    SmoothColumns(field, radialSigma * ring.RowsPerPixel(), scratch);
    Standardise(field);
    if (brightKept != 1) {
        for (double& v : field) if (v > 0) v *= brightKept;
        Standardise(field);
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * field[i];
}

// The collarette: a wavy ring about a third of the way out; the zone inside it is lighter or darker.
// Returns the ring's mean position (in t).
double AddCollarette(Grid& sum, std::mt19937& rng, const Ring& ring)
{
    std::vector<double> wave(kAngles), sums;
    for (double& v : wave) v = UniformOpen01(rng) - 0.5;
    SmoothCircular(wave.data(), kAngles, 12.0 * ring.ColumnsPerPixel(0.33), sums);
    double waveSpread = 0;
    for (double v : wave) waveSpread = std::max(waveSpread, std::abs(v));
    const double collarette = UniformIn(rng, 0.27, 0.37);
    const double zoneStep = (UniformOpen01(rng) < 0.5 ? -1 : 1) * UniformIn(rng, 0.4, 0.9);
    const double stepWidth = 2.5 / ring.width;  // in t
    for (int c = 0; c < kAngles; ++c) {
        const double edge = collarette + 0.06 * wave[c] / std::max(waveSpread, 1e-12);
        for (int row = 0; row < kRows; ++row) {
            const double d = (RowT(row) - edge) / stepWidth;  // the step is complete beyond +-10
            if (d < 10) Cell(sum, row, c) += zoneStep * (d < -10 ? 1.0 : 0.5 * (1 - std::tanh(d)));
        }
    }
    return collarette;
}

// Crypts: dark lenses stretched along the radius, most just outside the collarette.
void AddCrypts(Grid& sum, std::mt19937& rng, const Ring& ring, double collarette)
{
    const int crypts = static_cast<int>(UniformIn(rng, 18, 37));
    for (int k = 0; k < crypts; ++k) {
        const double angle = UniformIn(rng, 0, 2 * kPi);
        const double t = UniformOpen01(rng) < 0.6 ? collarette + UniformIn(rng, 0.03, 0.2) : UniformIn(rng, 0.1, 0.92);
        const double halfLength = UniformIn(rng, 3, 9), halfWidth = UniformIn(rng, 1.5, 4.5);  // px
        const double depth = UniformIn(rng, 1.0, 2.5);
        const double radius = ring.RadiusAt(t);
        const int rowCentre = static_cast<int>(std::floor((t - kFirstT) * ring.RowsPerPixel() * ring.width));
        const int rowSpan = static_cast<int>(std::ceil(halfLength * ring.RowsPerPixel())) + 1;
        const double columnsPerPixel = kAngles / (2 * kPi * radius);
        const int columnSpan = std::min(kAngles / 2, static_cast<int>(std::ceil(halfWidth * columnsPerPixel)) + 1);
        const int columnCentre = static_cast<int>(std::floor(angle / (2 * kPi) * kAngles));
        for (int row = std::max(0, rowCentre - rowSpan); row <= std::min(kRows - 1, rowCentre + rowSpan); ++row) {
            const double along = (RowT(row) - t) * ring.width / halfLength;
            for (int dc = -columnSpan; dc <= columnSpan; ++dc) {
                const int c = ((columnCentre + dc) % kAngles + kAngles) % kAngles;
                const double dAngle = (columnCentre + dc + 0.0) / kAngles * 2 * kPi - angle;
                const double across = dAngle * radius / halfWidth;
                const double q = along * along + across * across;
                if (q < 1) Cell(sum, row, c) -= depth * (1 - q) * (1 - q);
            }
        }
    }
}

}  // namespace

IrisTexture::IrisTexture(std::uint32_t seed, double pupilRadius, double irisRadius)
{
    std::mt19937 rng(seed);
    const Ring ring{pupilRadius, std::max(1.0, irisRadius - pupilRadius)};

    // Stroma: broad patches and smaller blobs; fibres: thin around the eye, long along the radius.
    Grid sum(static_cast<std::size_t>(kAngles) * kRows, 0.0), field, scratch;
    AddSmoothNoise(sum, 0.8, rng, ring, 10.0, 6.0, field, scratch);   // patches
    AddSmoothNoise(sum, 0.7, rng, ring, 3.0, 2.5, field, scratch, 0.4);  // blobs, leaning dark
    AddSmoothNoise(sum, 0.45, rng, ring, 0.8, 8.0, field, scratch);   // fibres

    const double collarette = AddCollarette(sum, rng, ring);
    AddCrypts(sum, rng, ring, collarette);

    // A soft limit keeps the values strictly inside +-1 without flat clipped patches; for a field of unit
    // deviation this slope leaves a deviation of about a third.
    Standardise(sum);
    constexpr double kSpread = 0.36;
    m_grid.resize(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) m_grid[i] = static_cast<float>(std::tanh(kSpread * sum[i]));
}

double IrisTexture::At(double t, double angle) const
{
    double column = angle / (2 * kPi) * kAngles;
    column -= std::floor(column / kAngles) * kAngles;
    const double row = std::clamp((t - kFirstT) / (kLastT - kFirstT) * (kRows - 1), 0.0, double(kRows - 1));
    const int c0 = std::min(static_cast<int>(column), kAngles - 1), r0 = std::min(static_cast<int>(row), kRows - 2);
    const int c1 = (c0 + 1) % kAngles;
    const double fc = column - c0, fr = row - r0;
    auto g = [&](int r, int c) { return double(m_grid[static_cast<std::size_t>(r) * kAngles + c]); };
    return (1 - fr) * ((1 - fc) * g(r0, c0) + fc * g(r0, c1)) + fr * ((1 - fc) * g(r0 + 1, c0) + fc * g(r0 + 1, c1));
}

TissueLayout::TissueLayout(double pupilRadius, double irisRadius, double warp, std::uint32_t warpSeed)
    : m_pupilRadius(pupilRadius), m_width(std::max(1.0, irisRadius - pupilRadius))
{
    GaussianSource gauss(warpSeed);
    double power = 0;
    for (int k = 0; k < kHarmonics; ++k) {
        m_cos[k] = gauss.Next();
        m_sin[k] = gauss.Next();
        power += (m_cos[k] * m_cos[k] + m_sin[k] * m_sin[k]) / 2;
    }
    // Root mean square `warp` px at t = 1/2, where t (1 - t) is 1/4.
    const double scale = power > 0 ? 4 * warp / m_width / std::sqrt(power) : 0;
    for (int k = 0; k < kHarmonics; ++k) m_cos[k] *= scale, m_sin[k] *= scale;
}

double TissueLayout::PositionAt(double r, double cosA, double sinA) const
{
    const double t = (r - m_pupilRadius) / m_width;
    if (!(t > 0 && t < 1)) return t;
    // cos(k a) and sin(k a) as the powers of (cos a + i sin a).
    double shape = 0, c = cosA, s = sinA;
    for (int k = 0; k < kHarmonics; ++k) {
        shape += m_cos[k] * c + m_sin[k] * s;
        const double next = c * cosA - s * sinA;
        s = s * cosA + c * sinA;
        c = next;
    }
    // t + a t (1 - t) keeps growing with t while |a| < 1.
    return t + std::clamp(shape, -0.9, 0.9) * t * (1 - t);
}

}  // namespace Capture
}  // namespace Platform
