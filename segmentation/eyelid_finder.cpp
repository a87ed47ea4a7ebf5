#include "segmentation/eyelid_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"

namespace Corvane {

namespace {

// Angle bins and offset bins of the line accumulator.
constexpr int kAngleBins = 32;
constexpr int kOffsetBins = 100;
constexpr double kOffsetMin = 0.15;  // times R
constexpr double kOffsetMax = 1.2;   // times R
constexpr double kAngleWeightSpread = 0.22;
constexpr int kReflectionWindow = 21;  // median window of the reflection suppression

// One row per side: upper (0), lower (1).
const CEyelidSideConstants kSideConstants[2] = {
    // fromX toX   fromY toY  k      rank     pct  f     ring disc  epct floor  theta range           centre      taper  w lo hi  accept
    {-1.1, 1.1, -1.4, 0.0, 0.17, 7, 3, 90, 0.5, 2.3, 1.7, 84, 1.4, 1.4 * kPi, 1.6 * kPi, 1.5 * kPi, true, 22, 32, 2.3},
    {-0.9, 0.9, 0.2, 1.4, -0.15, 9, 5, 50, 0.75, 2.0, 4.0, 92, 1.2, 0.4 * kPi, 0.6 * kPi, 0.5 * kPi, false, 20, 32, 1.3},
};

// round(v) of the search: floor(v + 0.5).
double RoundUp(double v) { return std::floor(v + 0.5); }

void RequireFinite(const CCircleRecord& c)
{
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.r))
        throw EyelidFinder::CEyelidFinderError("eyelid search: circle not finite");
}

// The search takes its circles as single-precision values.
struct CFloatCircle {
    explicit CFloatCircle(const CCircleRecord& c)
        : x(static_cast<float>(c.x)), y(static_cast<float>(c.y)), r(static_cast<float>(c.r))
    {
    }
    double x, y, r;
};

// Clamps a computed window bound into [0, size - 1]; v is finite.
int ClampIndex(double v, int size) { return static_cast<int>(std::min(std::max(v, 0.0), double(size - 1))); }

// A window [lo, hi] from unclamped bounds: lo clamped into the image; hi becomes lo + 1 when it lies below
// lo, else at most size - 1 (and never beyond the image).
void ClampWindow(double lo, double hi, int size, int& outLo, int& outHi)
{
    outLo = ClampIndex(lo, size);
    if (hi < outLo)
        outHi = std::min(outLo + 1, size - 1);
    else
        outHi = ClampIndex(hi, size);
}

// Value of rank k in a 256-bin histogram with 16 coarse bins of 16.
int RankOf(const int* fine, const int* coarse, int k)
{
    int acc = 0;
    for (int c = 0; c < 16; ++c) {
        if (acc + coarse[c] > k) {
            for (int v = c * 16;; ++v) {
                acc += fine[v];
                if (acc > k) return v;
            }
        }
        acc += coarse[c];
    }
    return 255;
}

// Rank-k values over kx x ky neighbourhoods (half sizes hx, hy) with a sliding 256-bin histogram. For each
// row y of [ry0, ry1] the pixels x of the span [first(y), last(y)] (empty when first > last) whose
// wanted(x, y) holds receive put(x, y, value); at(x, y) must cover every neighbourhood read.
template <class At, class Span, class Wanted, class Put>
void SlidingRank(At at, Span span, Wanted wanted, Put put, int ry0, int ry1, int hx, int hy, int k)
{
    int fine[256];
    int coarse[16];
    auto addColumn = [&](int x, int y, int delta) {
        for (int dy = -hy; dy <= hy; ++dy) {
            const int v = at(x, y + dy);
            fine[v] += delta;
            coarse[v >> 4] += delta;
        }
    };
    for (int y = ry0; y <= ry1; ++y) {
        int first, last;
        span(y, first, last);
        if (first > last) continue;
        std::fill(fine, fine + 256, 0);
        std::fill(coarse, coarse + 16, 0);
        for (int x = first - hx; x <= first + hx; ++x) addColumn(x, y, 1);
        for (int x = first; x <= last; ++x) {
            if (x > first) {
                addColumn(x - hx - 1, y, -1);
                addColumn(x + hx, y, 1);
            }
            if (wanted(x, y)) put(x, y, RankOf(fine, coarse, k));
        }
    }
}

// The value of rank floor(p / 100 (n - 1) + 0.5) among n values, reordering them.
float PercentileInPlace(float* values, std::size_t n, double percentile)
{
    const double pos = std::floor(percentile / 100.0 * (double(n) - 1.0) + 0.5);
    const std::size_t idx = static_cast<std::size_t>(std::min(std::max(pos, 0.0), double(n) - 1.0));
    std::nth_element(values, values + idx, values + n);
    return values[idx];
}

double OffsetWeight(const CEyelidSideConstants& k, double u)
{
    if (!k.taperedOffsetWeights) return 16.0;
    if (u < 0.4) return 32.0;
    if (u <= 1.2) return std::floor(-15.0 * (u - 0.4)) + 32.0;
    return 20.0;
}

int AngleWeight(const CEyelidSideConstants& k, double theta)
{
    const double g = std::exp(-(theta - k.angleCentre) * (theta - k.angleCentre) /
                              (2.0 * kAngleWeightSpread * kAngleWeightSpread));
    const double w = std::floor(g * (k.angleWeightHigh - k.angleWeightLow) + k.angleWeightLow + 0.5);
    return static_cast<int>(std::min(std::max(w, double(k.angleWeightLow)), double(k.angleWeightHigh)));
}

double Theta(const CEyelidSideConstants& k, int j) { return k.thetaMin + j * (k.thetaMax - k.thetaMin) / 31.0; }

void RequireImage(const std::uint8_t* image, int width, int height)
{
    if (!image || width < 2 || height < 2) throw EyelidFinder::CEyelidFinderError("eyelid search: image too small");
}

}  // namespace

CGamma::CGamma(float gamma) : m_name("Gamma"), m_gamma(gamma)
{
    char text[512];
    std::snprintf(text, sizeof text, "Gamma: %4.2f", static_cast<double>(gamma));
    m_description = text;
    for (int i = 0; i < 256; ++i) m_table[i] = std::pow(static_cast<float>(i) / 255.0f, gamma) * 255.0f;
}

const CEyelidSideConstants& EyelidSideConstants(int side)
{
    if (side != kUpperEyelidSide && side != kLowerEyelidSide)
        throw EyelidFinder::CEyelidFinderError("eyelid search: unknown side");
    return kSideConstants[side];
}

void RankFilter(const std::uint8_t* source, const std::uint8_t* mask, std::uint8_t* output, int width, int height,
                int x0, int y0, int x1, int y1, int kx, int ky, int percentile)
{
    if (!source || !output) throw std::runtime_error("rankfilter: null pointer");
    if (kx < 1 || ky < 1 || kx % 2 == 0 || ky % 2 == 0 || percentile < 0 || percentile > 99)
        throw EyelidFinder::CEyelidFinderError("rankfilter: bad window");
    if (width < 1 || height < 1) return;
    std::copy(source, source + static_cast<std::size_t>(width) * height, output);

    const int hx = kx / 2, hy = ky / 2;
    const int rx0 = std::max(x0, hx), rx1 = std::min(x1, width - hx - 1);
    const int ry0 = std::max(y0, hy), ry1 = std::min(y1, height - hy - 1);
    if (rx0 > rx1 || ry0 > ry1) return;
    auto index = [width](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
    auto at = [&](int x, int y) { return source[index(x, y)]; };
    auto put = [&](int x, int y, int v) { output[index(x, y)] = static_cast<std::uint8_t>(v); };
    if (!mask) {
        SlidingRank(at, [&](int, int& f, int& l) { f = rx0; l = rx1; }, [](int, int) { return true; }, put, ry0, ry1, hx,
                    hy, kx * ky * percentile / 100);
        return;
    }
    // Only the stretch of each row between its first and last masked pixel is filtered.
    auto span = [&](int y, int& f, int& l) {
        f = rx0;
        l = rx1;
        while (f <= l && mask[index(f, y)] == 0) ++f;
        while (l >= f && mask[index(l, y)] == 0) --l;
    };
    SlidingRank(at, span, [&](int x, int y) { return mask[index(x, y)] != 0; }, put, ry0, ry1, hx, hy,
                kx * ky * percentile / 100);
}

std::vector<double> EyelidKernel(int order, double scale, int halfWidth)
{
    if (halfWidth < 0 || !(scale > 0.0) || order < 0 || order > 2)
        throw EyelidFinder::CEyelidFinderError("eyelid search: bad kernel");
    const int n = 2 * halfWidth + 1;
    std::vector<double> g(n), taps(n);
    double s0 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = i - halfWidth;
        g[i] = std::exp(-x * x / (2.0 * scale * scale));
        s0 += g[i];
    }
    const double s2 = scale * scale;
    for (int i = 0; i < n; ++i) {
        const double x = i - halfWidth;
        if (order == 0)
            taps[i] = g[i];
        else if (order == 1)
            taps[i] = -x * g[i] / s2;
        else
            taps[i] = (x * x / s2 - 1.0) * g[i] / s2;
    }
    if (order == 2) {
        double mean = 0.0;
        for (double t : taps) mean += t;
        mean /= n;
        for (double& t : taps) t -= mean;
    }
    for (double& t : taps) t /= s0;
    return taps;
}

float RegionPercentile(std::vector<float> values, double percentile)
{
    if (values.empty()) throw EyelidFinder::CEyelidFinderError("eyelid search: empty region");
    return PercentileInPlace(values.data(), values.size(), percentile);
}

void SuppressReflections(std::vector<std::uint8_t>& output, const std::uint8_t* image, int width, int height,
                         const CCircleRecord& iris)
{
    const std::size_t area = static_cast<std::size_t>(width) * height;
    output.assign(image, image + area);

    const CFloatCircle c(iris);
    const double wx0 = std::floor(c.x - 1.4 * c.r), wx1 = std::floor(c.x + 1.4 * c.r);
    const double wy0 = std::floor(c.y - 1.2 * c.r), wy1 = std::floor(c.y + 1.2 * c.r);
    if (wx0 > width - 1 || wy0 > height - 1 || wx1 < 0 || wy1 < 0 || wx0 > wx1 || wy0 > wy1) return;
    const int x0 = ClampIndex(wx0, width), x1 = ClampIndex(wx1, width);
    const int y0 = ClampIndex(wy0, height), y1 = ClampIndex(wy1, height);

    const auto range = std::minmax_element(image, image + area);
    const int lo = *range.first, hi = *range.second;
    const int threshold = lo + static_cast<int>(std::floor(static_cast<float>(hi - lo) * 0.85f));

    // Bright pixels of the window, widened by the 5 x 5 disc (dx^2 + dy^2 <= 6.25) within the window.
    const int ww = x1 - x0 + 1, wh = y1 - y0 + 1;
    std::vector<std::uint8_t> dilated(static_cast<std::size_t>(ww) * wh, 0);
    auto dilatedAt = [&](int x, int y) -> std::uint8_t& {
        return dilated[static_cast<std::size_t>(y - y0) * ww + (x - x0)];
    };
    bool any = false;
    int bx0 = x1, bx1 = x0, by0 = y1, by1 = y0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (image[static_cast<std::size_t>(y) * width + x] <= threshold) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if (dx * dx + dy * dy > 6) continue;
                    const int u = x + dx, v = y + dy;
                    if (u < x0 || u > x1 || v < y0 || v > y1) continue;
                    dilatedAt(u, v) = 1;
                    any = true;
                    bx0 = std::min(bx0, u);
                    bx1 = std::max(bx1, u);
                    by0 = std::min(by0, v);
                    by1 = std::max(by1, v);
                }
        }
    if (!any) return;

    // Each dilated pixel of the box takes the median of its 21 x 21 neighbourhood, where that fits.
    const int half = kReflectionWindow / 2;
    const int rx0 = std::max(bx0, half), rx1 = std::min(bx1, width - half - 1);
    const int ry0 = std::max(by0, half), ry1 = std::min(by1, height - half - 1);
    if (rx0 > rx1 || ry0 > ry1) return;
    auto at = [&](int x, int y) { return image[static_cast<std::size_t>(y) * width + x]; };
    auto span = [&](int y, int& f, int& l) {
        f = rx0;
        l = rx1;
        while (f <= l && dilatedAt(f, y) == 0) ++f;
        while (l >= f && dilatedAt(l, y) == 0) --l;
    };
    auto wanted = [&](int x, int y) { return dilatedAt(x, y) != 0; };
    auto put = [&](int x, int y, int v) { output[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v); };
    SlidingRank(at, span, wanted, put, ry0, ry1, half, half, kReflectionWindow * kReflectionWindow * 50 / 100);
}

bool FindEyelid(const std::uint8_t* image, int width, int height, const CGamma& gamma, const CCircleRecord& reference,
                const CCircleRecord& second, int side, double& a, double& b, double& c)
{
    const CEyelidSideConstants& k = EyelidSideConstants(side);
    RequireImage(image, width, height);
    RequireFinite(reference);
    RequireFinite(second);
    a = 0.0;
    b = 0.0;
    c = side == kUpperEyelidSide ? -1.0 : height + 1.0;

    const CFloatCircle ref(reference), sec(second);
    const double cx = ref.x, cy = ref.y, rr = ref.r;
    const double R = std::min(std::max(rr, 50.0), 230.0);

    // Window, and the window widened for the rank filter's neighbourhoods.
    const double ux0 = RoundUp(cx + k.windowFromX * R), ux1 = RoundUp(cx + k.windowToX * R);
    const double uy0 = RoundUp(cy + k.windowFromY * R), uy1 = RoundUp(cy + k.windowToY * R);
    int x0, x1, y0, y1, ex0, ex1, ey0, ey1;
    ClampWindow(ux0, ux1, width, x0, x1);
    ClampWindow(uy0, uy1, height, y0, y1);
    const int padX = k.rankWidth / 2 + 1, padY = k.rankHeight / 2 + 1;
    ClampWindow(ux0 - padX, ux1 + padX, width, ex0, ex1);
    ClampWindow(uy0 - padY, uy1 + padY, height, ey0, ey1);
    const int ww = x1 - x0 + 1, wh = y1 - y0 + 1;
    const double windowArea = double(ww) * double(wh);

    // Straighten the expected eyelid curvature over the widened window: column x moves by a (x - cx)^2 rows.
    const double curvature = k.curvature / R;
    const int ew = ex1 - ex0 + 1, eh = ey1 - ey0 + 1;
    std::vector<std::uint8_t> straight(static_cast<std::size_t>(ew) * eh, 0);
    for (int x = ex0; x <= ex1; ++x) {
        const double d = curvature * (x - cx) * (x - cx);
        const double n = std::floor(d);
        const double t = d - n;
        for (int y = ey0; y <= ey1; ++y) {
            const int j = static_cast<int>(std::min(std::max(y + n, 0.0), double(height - 2)));
            const double v = image[static_cast<std::size_t>(j + 1) * width + x] * t +
                             image[static_cast<std::size_t>(j) * width + x] * (1.0 - t);
            straight[static_cast<std::size_t>(y - ey0) * ew + (x - ex0)] = static_cast<std::uint8_t>(std::floor(v + 0.5));
        }
    }
    auto straightAt = [&](int x, int y) { return straight[static_cast<std::size_t>(y - ey0) * ew + (x - ex0)]; };

    // Rank filter, then the gamma table, over the window (the widened window holds every neighbourhood);
    // pixels too near the image border for the rank window keep their straightened value.
    const std::size_t warea = static_cast<std::size_t>(ww) * wh;
    std::vector<float> mapped(warea), smooth(warea), energy(warea);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            mapped[static_cast<std::size_t>(y - y0) * ww + (x - x0)] = gamma.Map(straightAt(x, y));
    {
        const int hx = k.rankWidth / 2, hy = k.rankHeight / 2;
        const int rx0 = std::max(x0, hx), rx1 = std::min(x1, width - hx - 1);
        const int ry0 = std::max(y0, hy), ry1 = std::min(y1, height - hy - 1);
        if (rx0 <= rx1 && ry0 <= ry1)
            SlidingRank(
                straightAt, [&](int, int& f, int& l) { f = rx0; l = rx1; }, [](int, int) { return true; },
                [&](int x, int y, int v) {
                    mapped[static_cast<std::size_t>(y - y0) * ww + (x - x0)] = gamma.Map(static_cast<std::uint8_t>(v));
                },
                ry0, ry1, hx, hy, k.rankWidth * k.rankHeight * k.rankPercentile / 100);
    }

    // Vertical edge energy over the window: horizontal smoothing, then first and second derivatives
    // down the columns; the window's edge pixels repeat beyond it.
    const double sigma = k.derivativeScale * R / 100.0;
    const int h0 = std::max(1, static_cast<int>(RoundUp(2.5 * 1.35 * sigma)));
    const int h1 = std::max(1, static_cast<int>(RoundUp(3.2 * sigma)));
    const int h2 = std::max(1, static_cast<int>(RoundUp(3.8 * sigma)));
    const std::vector<double> k0 = EyelidKernel(0, 1.35 * sigma, h0);
    const std::vector<double> k1 = EyelidKernel(1, sigma, h1);
    const std::vector<double> k2 = EyelidKernel(2, sigma, h2);

    for (int wy = 0; wy < wh; ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            double s = 0.0;
            for (int t = -h0; t <= h0; ++t)
                s += k0[t + h0] * mapped[static_cast<std::size_t>(wy) * ww + std::min(std::max(wx + t, 0), ww - 1)];
            smooth[static_cast<std::size_t>(wy) * ww + wx] = static_cast<float>(s);
        }
    for (int wy = 0; wy < wh; ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            double d1 = 0.0, d2 = 0.0;
            for (int t = -h1; t <= h1; ++t)
                d1 += k1[t + h1] * smooth[static_cast<std::size_t>(std::min(std::max(wy + t, 0), wh - 1)) * ww + wx];
            for (int t = -h2; t <= h2; ++t)
                d2 += k2[t + h2] * smooth[static_cast<std::size_t>(std::min(std::max(wy + t, 0), wh - 1)) * ww + wx];
            const float f1 = static_cast<float>(d1), f2 = static_cast<float>(d2);
            energy[static_cast<std::size_t>(wy) * ww + wx] = f1 * f1 + f2 * f2;
        }
    std::copy(energy.begin(), energy.end(), mapped.begin());  // the gamma values are no longer needed
    const float threshold =
        std::max(PercentileInPlace(mapped.data(), warea, k.energyPercentile), static_cast<float>(k.energyFloor));

    // Votes of the strong edge pixels outside the second circle's disc and the reference circle's ring.
    double cosT[kAngleBins], sinT[kAngleBins];
    for (int j = 0; j < kAngleBins; ++j) {
        cosT[j] = std::cos(Theta(k, j));
        sinT[j] = std::sin(Theta(k, j));
    }
    const double discLimit = (sec.r + k.discMargin * h2) * (sec.r + k.discMargin * h2);
    const double ringLow = (rr - k.ringMargin * h2) * (rr - k.ringMargin * h2);
    const double ringHigh = (rr + k.ringMargin * h2) * (rr + k.ringMargin * h2);
    const double rhoLow = kOffsetMin * R, rhoHigh = kOffsetMax * R, rhoSpan = (kOffsetMax - kOffsetMin) * R;
    std::vector<long long> votes(kOffsetBins * kAngleBins, 0);
    for (int wy = 0; wy < wh; ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            if (!(energy[static_cast<std::size_t>(wy) * ww + wx] >= threshold)) continue;
            const double x = x0 + wx, y = y0 + wy;
            const double yy = y + curvature * (x - cx) * (x - cx);
            const double discD2 = (x - sec.x) * (x - sec.x) + (yy - sec.y) * (yy - sec.y);
            if (discD2 <= discLimit) continue;
            const double ringD2 = (x - cx) * (x - cx) + (yy - cy) * (yy - cy);
            if (ringLow <= ringD2 && ringD2 <= ringHigh) continue;
            for (int j = 0; j < kAngleBins; ++j) {
                const double rho = (x - cx) * cosT[j] + (y - cy) * sinT[j];
                if (rho < rhoLow || rho > rhoHigh) continue;
                const int i = static_cast<int>(std::floor((rho - rhoLow) * 99.0 / rhoSpan + 0.5));
                ++votes[static_cast<std::size_t>(i) * kAngleBins + j];
            }
        }

    // Weights, then smoothing along the angle.
    int angleWeights[kAngleBins];
    for (int j = 0; j < kAngleBins; ++j) angleWeights[j] = AngleWeight(k, Theta(k, j));
    for (int i = 0; i < kOffsetBins; ++i) {
        const double u = kOffsetMin + i * (kOffsetMax - kOffsetMin) / 99.0;
        const long long ow = static_cast<long long>(OffsetWeight(k, u));
        for (int j = 0; j < kAngleBins; ++j) votes[static_cast<std::size_t>(i) * kAngleBins + j] *= ow * angleWeights[j];
    }
    std::vector<long long> smoothed(votes.size(), 0);
    for (int i = 0; i < kOffsetBins; ++i) {
        const long long* row = &votes[static_cast<std::size_t>(i) * kAngleBins];
        for (int j = 2; j <= 29; ++j)
            smoothed[static_cast<std::size_t>(i) * kAngleBins + j] =
                (row[j - 2] + 4 * row[j - 1] + 6 * row[j] + 4 * row[j + 1] + row[j + 2]) / 16;
    }

    // Best cell: angle bins from the middle outwards, the first strictly greater value wins.
    long long best = 0;
    int bestI = static_cast<int>(RoundUp((R - kOffsetMin * R) * 99.0 / rhoSpan)), bestJ = 15;
    for (int i = 0; i < kOffsetBins; ++i)
        for (int step = 0; step < kAngleBins - 1; ++step) {
            const int j = 16 + ((step % 2 == 1) ? -(step + 1) / 2 : step / 2);
            const long long v = smoothed[static_cast<std::size_t>(i) * kAngleBins + j];
            if (v > best) {
                best = v;
                bestI = i;
                bestJ = j;
            }
        }
    if (!(static_cast<double>(best) / windowArea >= k.acceptance)) return false;

    const double theta = Theta(k, bestJ);
    const double rho = kOffsetMin * R + bestI * rhoSpan / 99.0;
    const double s = std::sin(theta);
    const double q = std::cos(theta) / s;
    a = curvature;
    b = -q - 2.0 * a * cx;
    c = q * cx + cy + a * cx * cx + rho / s;
    return true;
}

void FitEyelidCurves(const CEyelidCircles& circles, CCurveCoefficients& upper, CCurveCoefficients& lower,
                     const CImageView& image)
{
    if (!image.pixels || image.width < 2 || image.height < 2 ||
        image.length < CImageView::Area(image.width, image.height))
        throw EyelidFinder::CEyelidFinderError("eyelid search: image too small");
    RequireFinite(circles.pupil);
    RequireFinite(circles.iris);

    std::vector<std::uint8_t> working;
    SuppressReflections(working, image.pixels, image.width, image.height, circles.iris);
    const CGamma gamma(0.18f);

    double a, b, c;
    if (FindEyelid(working.data(), image.width, image.height, gamma, circles.iris, circles.pupil, kUpperEyelidSide, a,
                   b, c))
        upper = CCurveCoefficients{a, b, c};
    if (FindEyelid(working.data(), image.width, image.height, gamma, circles.iris, circles.pupil, kLowerEyelidSide, a,
                   b, c))
        lower = CCurveCoefficients{a, b, c};
}

}  // namespace Corvane
