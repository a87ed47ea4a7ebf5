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

namespace {

// The search window [x0, x1] x [y0, y1] and the window widened by the rank filter's half sizes plus one,
// [ex0, ex1] x [ey0, ey1], both inside the image.
struct CEyelidWindow {
    int x0, x1, y0, y1;
    int ex0, ex1, ey0, ey1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
    int WideWidth() const { return ex1 - ex0 + 1; }
    int WideHeight() const { return ey1 - ey0 + 1; }
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y - y0) * Width() + (x - x0); }
};

CEyelidWindow PlaceEyelidWindow(const CEyelidSideConstants& k, const CFloatCircle& ref, double R, int width,
                                int height)
{
    const double ux0 = RoundUp(ref.x + k.windowFromX * R), ux1 = RoundUp(ref.x + k.windowToX * R);
    const double uy0 = RoundUp(ref.y + k.windowFromY * R), uy1 = RoundUp(ref.y + k.windowToY * R);
    CEyelidWindow w{};
    ClampWindow(ux0, ux1, width, w.x0, w.x1);
    ClampWindow(uy0, uy1, height, w.y0, w.y1);
    const int padX = k.rankWidth / 2 + 1, padY = k.rankHeight / 2 + 1;
    ClampWindow(ux0 - padX, ux1 + padX, width, w.ex0, w.ex1);
    ClampWindow(uy0 - padY, uy1 + padY, height, w.ey0, w.ey1);
    return w;
}

// The widened window with the expected eyelid curvature straightened out: column x moves down by
// curvature (x - cx)^2 rows, interpolated linearly between two image rows. Rows of the widened window.
std::vector<std::uint8_t> StraightenEyelidCurve(const std::uint8_t* image, int width, int height,
                                                const CEyelidWindow& w, double curvature, double cx)
{
    const int ew = w.WideWidth();
    std::vector<std::uint8_t> straight(static_cast<std::size_t>(ew) * w.WideHeight(), 0);
    for (int x = w.ex0; x <= w.ex1; ++x) {
        const double d = curvature * (x - cx) * (x - cx);
        const double n = std::floor(d);
        const double t = d - n;
        for (int y = w.ey0; y <= w.ey1; ++y) {
            const int j = static_cast<int>(std::min(std::max(y + n, 0.0), double(height - 2)));
            const double v = image[static_cast<std::size_t>(j + 1) * width + x] * t +
                             image[static_cast<std::size_t>(j) * width + x] * (1.0 - t);
            straight[static_cast<std::size_t>(y - w.ey0) * ew + (x - w.ex0)] = static_cast<std::uint8_t>(std::floor(v + 0.5));
        }
    }
    return straight;
}

// Rank filter, then the gamma table, over the window (the widened window holds every neighbourhood);
// pixels too near the image border for the rank window keep their straightened value. Window rows.
std::vector<float> RankFilteredGamma(const std::vector<std::uint8_t>& straight, const CEyelidWindow& w,
                                     const CEyelidSideConstants& k, const CGamma& gamma, int width, int height)
{
    const int ew = w.WideWidth();
    auto straightAt = [&](int x, int y) { return straight[static_cast<std::size_t>(y - w.ey0) * ew + (x - w.ex0)]; };
    std::vector<float> mapped(static_cast<std::size_t>(w.Width()) * w.Height());
    for (int y = w.y0; y <= w.y1; ++y)
        for (int x = w.x0; x <= w.x1; ++x) mapped[w.Index(x, y)] = gamma.Map(straightAt(x, y));

    const int hx = k.rankWidth / 2, hy = k.rankHeight / 2;
    const int rx0 = std::max(w.x0, hx), rx1 = std::min(w.x1, width - hx - 1);
    const int ry0 = std::max(w.y0, hy), ry1 = std::min(w.y1, height - hy - 1);
    if (rx0 <= rx1 && ry0 <= ry1)
        SlidingRank(
            straightAt, [&](int, int& f, int& l) { f = rx0; l = rx1; }, [](int, int) { return true; },
            [&](int x, int y, int v) { mapped[w.Index(x, y)] = gamma.Map(static_cast<std::uint8_t>(v)); }, ry0, ry1, hx,
            hy, k.rankWidth * k.rankHeight * k.rankPercentile / 100);
    return mapped;
}

// The three derivative kernels of the edge energy for one scale: smoothing across, first and second
// derivative down the columns, with their half widths.
struct CEdgeKernels {
    explicit CEdgeKernels(double sigma)
        : h0(std::max(1, static_cast<int>(RoundUp(2.5 * 1.35 * sigma)))),
          h1(std::max(1, static_cast<int>(RoundUp(3.2 * sigma)))),
          h2(std::max(1, static_cast<int>(RoundUp(3.8 * sigma)))),
          k0(EyelidKernel(0, 1.35 * sigma, h0)),
          k1(EyelidKernel(1, sigma, h1)),
          k2(EyelidKernel(2, sigma, h2))
    {
    }
    int h0, h1, h2;
    std::vector<double> k0, k1, k2;
};

// Vertical edge energy over the window: horizontal smoothing, then first and second derivatives down
// the columns, squared and summed; the window's edge pixels repeat beyond it.
std::vector<float> VerticalEdgeEnergy(const std::vector<float>& mapped, int ww, int wh, const CEdgeKernels& g)
{
    std::vector<float> smooth(mapped.size()), energy(mapped.size());
    for (int wy = 0; wy < wh; ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            double s = 0.0;
            for (int t = -g.h0; t <= g.h0; ++t)
                s += g.k0[t + g.h0] * mapped[static_cast<std::size_t>(wy) * ww + std::min(std::max(wx + t, 0), ww - 1)];
            smooth[static_cast<std::size_t>(wy) * ww + wx] = static_cast<float>(s);
        }
    for (int wy = 0; wy < wh; ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            double d1 = 0.0, d2 = 0.0;
            for (int t = -g.h1; t <= g.h1; ++t)
                d1 += g.k1[t + g.h1] * smooth[static_cast<std::size_t>(std::min(std::max(wy + t, 0), wh - 1)) * ww + wx];
            for (int t = -g.h2; t <= g.h2; ++t)
                d2 += g.k2[t + g.h2] * smooth[static_cast<std::size_t>(std::min(std::max(wy + t, 0), wh - 1)) * ww + wx];
            const float f1 = static_cast<float>(d1), f2 = static_cast<float>(d2);
            energy[static_cast<std::size_t>(wy) * ww + wx] = f1 * f1 + f2 * f2;
        }
    return energy;
}

// What the line votes need besides the energy: the side, both circles, the clamped radius R, the
// curvature, and the disc and ring margins' unit (the second derivative's half width).
struct CVoteSetting {
    const CEyelidSideConstants& k;
    const CFloatCircle& ref;
    const CFloatCircle& sec;
    double R;
    double curvature;
    int h2;
};

// Votes in (offset bin, angle bin) of the window's strong edge pixels (energy >= threshold) that lie
// outside the second circle's disc and the reference circle's ring (both tested on the straightened
// row): one vote for every angle whose line offset falls in [0.15 R, 1.2 R].
std::vector<long long> VoteForLines(const std::vector<float>& energy, float threshold, const CEyelidWindow& w,
                                    const CVoteSetting& v)
{
    const CEyelidSideConstants& k = v.k;
    const double cx = v.ref.x, cy = v.ref.y, rr = v.ref.r;
    double cosT[kAngleBins], sinT[kAngleBins];
    for (int j = 0; j < kAngleBins; ++j) {
        cosT[j] = std::cos(Theta(k, j));
        sinT[j] = std::sin(Theta(k, j));
    }
    const double discLimit = (v.sec.r + k.discMargin * v.h2) * (v.sec.r + k.discMargin * v.h2);
    const double ringLow = (rr - k.ringMargin * v.h2) * (rr - k.ringMargin * v.h2);
    const double ringHigh = (rr + k.ringMargin * v.h2) * (rr + k.ringMargin * v.h2);
    const double rhoLow = kOffsetMin * v.R, rhoHigh = kOffsetMax * v.R, rhoSpan = (kOffsetMax - kOffsetMin) * v.R;
    const int ww = w.Width();
    std::vector<long long> votes(kOffsetBins * kAngleBins, 0);
    for (int wy = 0; wy < w.Height(); ++wy)
        for (int wx = 0; wx < ww; ++wx) {
            if (!(energy[static_cast<std::size_t>(wy) * ww + wx] >= threshold)) continue;
            const double x = w.x0 + wx, y = w.y0 + wy;
            const double yy = y + v.curvature * (x - cx) * (x - cx);
            const double discD2 = (x - v.sec.x) * (x - v.sec.x) + (yy - v.sec.y) * (yy - v.sec.y);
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
    return votes;
}

// Weights the votes by offset and angle, then smooths them along the angle with (1 4 6 4 1) / 16
// (angle bins 2 to 29; the two bins at each end stay 0).
std::vector<long long> WeightAndSmoothVotes(const CEyelidSideConstants& k, std::vector<long long> votes)
{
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
    return smoothed;
}

// The best cell of the smoothed votes: offsets in order, angle bins from the middle outwards, the first
// strictly greater value wins. Without any vote: the offset of R and angle bin 15, with 0 votes.
struct CLineCell {
    long long votes;
    int offsetBin;
    int angleBin;
};

CLineCell BestLineCell(const std::vector<long long>& smoothed, double R)
{
    const double rhoSpan = (kOffsetMax - kOffsetMin) * R;
    CLineCell best{0, static_cast<int>(RoundUp((R - kOffsetMin * R) * 99.0 / rhoSpan)), 15};
    for (int i = 0; i < kOffsetBins; ++i)
        for (int step = 0; step < kAngleBins - 1; ++step) {
            const int j = 16 + ((step % 2 == 1) ? -(step + 1) / 2 : step / 2);
            const long long v = smoothed[static_cast<std::size_t>(i) * kAngleBins + j];
            if (v > best.votes) best = {v, i, j};
        }
    return best;
}

// Bright pixels (above lo + 0.85 (hi - lo) of the whole image) of the window [x0, x1] x [y0, y1], widened
// by the 5 x 5 disc (dx^2 + dy^2 <= 6.25) within the window: a mask of the window's size and the box of
// its set pixels.
struct CBrightMask {
    std::vector<std::uint8_t> mask;
    bool any;
    int bx0, bx1, by0, by1;
};

CBrightMask DilatedBrightPixels(const std::uint8_t* image, int width, int height, int x0, int x1, int y0, int y1)
{
    const std::size_t area = static_cast<std::size_t>(width) * height;
    const auto range = std::minmax_element(image, image + area);
    const int lo = *range.first, hi = *range.second;
    const int threshold = lo + static_cast<int>(std::floor(static_cast<float>(hi - lo) * 0.85f));

    const int ww = x1 - x0 + 1, wh = y1 - y0 + 1;
    CBrightMask bright{std::vector<std::uint8_t>(static_cast<std::size_t>(ww) * wh, 0), false, x1, x0, y1, y0};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (image[static_cast<std::size_t>(y) * width + x] <= threshold) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (dx * dx + dy * dy > 6 || u < x0 || u > x1 || v < y0 || v > y1) continue;
                    bright.mask[static_cast<std::size_t>(v - y0) * ww + (u - x0)] = 1;
                    bright.any = true;
                    bright.bx0 = std::min(bright.bx0, u);
                    bright.bx1 = std::max(bright.bx1, u);
                    bright.by0 = std::min(bright.by0, v);
                    bright.by1 = std::max(bright.by1, v);
                }
        }
    return bright;
}

}  // namespace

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

    const CBrightMask bright = DilatedBrightPixels(image, width, height, x0, x1, y0, y1);
    if (!bright.any) return;
    const int ww = x1 - x0 + 1;
    auto dilatedAt = [&](int x, int y) { return bright.mask[static_cast<std::size_t>(y - y0) * ww + (x - x0)]; };

    // Each dilated pixel of the box takes the median of its 21 x 21 neighbourhood, where that fits.
    const int half = kReflectionWindow / 2;
    const int rx0 = std::max(bright.bx0, half), rx1 = std::min(bright.bx1, width - half - 1);
    const int ry0 = std::max(bright.by0, half), ry1 = std::min(bright.by1, height - half - 1);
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
    const double R = std::min(std::max(ref.r, 50.0), 230.0);
    const CEyelidWindow w = PlaceEyelidWindow(k, ref, R, width, height);
    const double curvature = k.curvature / R;

    const std::vector<std::uint8_t> straight = StraightenEyelidCurve(image, width, height, w, curvature, ref.x);
    const std::vector<float> mapped = RankFilteredGamma(straight, w, k, gamma, width, height);
    const CEdgeKernels kernels(k.derivativeScale * R / 100.0);
    const std::vector<float> energy = VerticalEdgeEnergy(mapped, w.Width(), w.Height(), kernels);
    std::vector<float> ranked = energy;
    const float threshold =
        std::max(PercentileInPlace(ranked.data(), ranked.size(), k.energyPercentile), static_cast<float>(k.energyFloor));

    const std::vector<long long> votes =
        VoteForLines(energy, threshold, w, CVoteSetting{k, ref, sec, R, curvature, kernels.h2});
    const CLineCell best = BestLineCell(WeightAndSmoothVotes(k, votes), R);
    const double windowArea = double(w.Width()) * double(w.Height());
    if (!(static_cast<double>(best.votes) / windowArea >= k.acceptance)) return false;

    // The line of the best cell, bent back by the curvature, as y = a x^2 + b x + c.
    const double theta = Theta(k, best.angleBin);
    const double rhoSpan = (kOffsetMax - kOffsetMin) * R;
    const double rho = kOffsetMin * R + best.offsetBin * rhoSpan / 99.0;
    const double s = std::sin(theta);
    const double q = std::cos(theta) / s;
    const double cx = ref.x, cy = ref.y;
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
