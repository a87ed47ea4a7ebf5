#include "testsupport/synthetic_eye.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

namespace Corvane {
namespace testsupport {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSide = 1 << 15;

// ---- explicit distributions (std:: distributions differ between standard libraries) ----

double UniformIn(std::mt19937& rng, double lo, double hi) { return lo + (hi - lo) * UniformOpen01(rng); }

int UniformInt(std::mt19937& rng, int lo, int hi)  // inclusive
{
    const int span = hi - lo + 1;
    return lo + std::min(span - 1, static_cast<int>(UniformOpen01(rng) * span));
}

// ---- parameter checks ----

void Require(bool ok, const char* what)
{
    if (!ok) throw std::invalid_argument(std::string("synthetic eye: ") + what);
}

bool IsGrey(int v) { return v >= 0 && v <= 255; }
bool NonNegative(double v) { return std::isfinite(v) && v >= 0; }

void CheckLid(const Eyelid& lid)
{
    Require(std::isfinite(lid.apexY) && std::isfinite(lid.curvature), "eyelid shape must be finite");
    Require(IsGrey(lid.grey) && IsGrey(lid.lashGrey), "eyelid grey outside 0..255");
    Require(lid.lashCount >= 0 && lid.lashCount <= 1000, "lash count outside 0..1000");
    Require(NonNegative(lid.lashLength), "lash length must be finite and not negative");
}

void CheckParams(const SyntheticEyeParams& p)
{
    Require(p.width >= 1 && p.height >= 1 && p.width <= kMaxSide && p.height <= kMaxSide,
            "image size outside 1..32768");
    Require(std::isfinite(p.eyeX) && std::isfinite(p.eyeY) && std::isfinite(p.pupilOffsetX) &&
                std::isfinite(p.pupilOffsetY) && std::isfinite(p.shiftX) && std::isfinite(p.shiftY) &&
                std::isfinite(p.rotationDeg),
            "positions, shift and rotation must be finite");
    Require(NonNegative(p.pupilRadius) && NonNegative(p.irisRadius), "radii must be finite and not negative");
    Require(NonNegative(p.noiseSigma) && NonNegative(p.edgeRamp) && NonNegative(p.textureAmplitude),
            "noise sigma, edge ramp and texture amplitude must be finite and not negative");
    Require(IsGrey(p.pupilGrey) && IsGrey(p.irisGrey) && IsGrey(p.scleraGrey), "grey outside 0..255");
    Require(p.irisGrey - p.textureAmplitude >= kIrisGreyMin && p.irisGrey + p.textureAmplitude <= kIrisGreyMax,
            "iris grey +- texture amplitude leaves 40..220");
    for (const Highlight& h : p.highlights) {
        Require(std::isfinite(h.dx) && std::isfinite(h.dy), "highlight position must be finite");
        Require(NonNegative(h.radius), "highlight radius must be finite and not negative");
        Require(IsGrey(h.grey), "highlight grey outside 0..255");
    }
    if (p.upperLid) CheckLid(*p.upperLid);
    if (p.lowerLid) CheckLid(*p.lowerLid);
}

// ---- drawing helpers ----

// Share of a pixel inside a region whose signed distance (negative inside) is d, over a ramp of width w.
double Coverage(double d, double w)
{
    if (w <= 0) return d <= 0 ? 1.0 : 0.0;
    return std::clamp(0.5 - d / w, 0.0, 1.0);
}

// std::hypot guards against overflow we cannot have here and is several times slower.
double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

double Mix(double cover, double front, double back) { return cover * front + (1.0 - cover) * back; }

// A smooth random field over the iris in polar coordinates about the iris centre: a sum of angular waves
// (integer frequencies, so it closes on itself), most of them modulated radially. Turning the eye moves the
// field in angle only.
//
// The contrast sits mostly in broad patches (3 to 12 cycles around, 30 to 80 px radially), with finer
// detail (12 to 48 cycles, 10 to 30 px) at half their weight, under a soft limit that leaves the field's
// standard deviation at about a third of its bound. Averaged over 10 px blocks, a real near-infrared iris
// varies about as much from block to neighbouring block as over the whole ring (neighbours correlate at
// about 0.5), and so does this field. A field of fine waves alone does not (neighbours about uncorrelated):
// it covers the iris with edges and, on an eye without lids, lets the upper-eyelid search find a lid that
// is not there.
class IrisTexture {
public:
    explicit IrisTexture(std::uint32_t seed)
    {
        std::mt19937 rng(seed);
        double variance = 0;
        for (int i = 0; i < kWaves; ++i) {
            Wave& w = m_waves[i];
            const bool broad = i < kWaves / 2;
            w.cycles = broad ? UniformInt(rng, 3, 12) : UniformInt(rng, 12, kMaxCycles);
            const double phase = UniformIn(rng, 0, 2 * kPi);
            w.cosPhase = std::cos(phase);
            w.sinPhase = std::sin(phase);
            w.weight = UniformIn(rng, 0.5, 1.0) * (broad ? 1.0 : kFineWeight);
            w.radial = UniformOpen01(rng) < 0.75;
            w.radialFreq = 2 * kPi / (broad ? UniformIn(rng, 30, 80) : UniformIn(rng, 10, 30));  // wavelength in px
            w.radialPhase = UniformIn(rng, 0, 2 * kPi);
            variance += w.weight * w.weight * (w.radial ? 0.25 : 0.5);
        }
        m_scale = 1.0 / std::sqrt(variance);
    }

    // Field value in (-1, 1) at distance r from the centre and direction (cosA, sinA) in the texture's frame.
    double At(double r, double cosA, double sinA) const
    {
        std::complex<double> powers[kMaxCycles + 1];
        const std::complex<double> z(cosA, sinA);
        powers[0] = 1.0;
        for (int m = 1; m <= kMaxCycles; ++m) powers[m] = powers[m - 1] * z;
        double sum = 0;
        for (const Wave& w : m_waves) {
            const std::complex<double>& zm = powers[w.cycles];
            double v = zm.real() * w.cosPhase - zm.imag() * w.sinPhase;  // cos(m a + phase)
            if (w.radial) v *= std::cos(w.radialFreq * r + w.radialPhase);
            sum += w.weight * v;
        }
        // A soft limit keeps the field strictly inside +-1 without flat clipped patches.
        return std::tanh(kSpread * sum * m_scale);
    }

private:
    static constexpr int kWaves = 32;
    static constexpr int kMaxCycles = 48;
    static constexpr double kFineWeight = 0.5;  // weight of the fine waves against the broad ones
    static constexpr double kSpread = 0.35;     // slope of the soft limit for a field of unit spread
    struct Wave {
        int cycles = 0;
        double cosPhase = 1, sinPhase = 0, weight = 0;
        bool radial = false;
        double radialFreq = 0, radialPhase = 0;
    };
    Wave m_waves[kWaves];
    double m_scale = 1;
};

// One eyelash: a thick segment with its bounding box.
struct Lash {
    double x0, y0, x1, y1;
    double halfWidth;
    int grey;
    double minX, maxX, minY, maxY;

    // Signed distance from the segment's outline (negative inside).
    double Distance(double x, double y) const
    {
        const double vx = x1 - x0, vy = y1 - y0;
        const double len2 = vx * vx + vy * vy;
        const double t = len2 > 0 ? std::clamp(((x - x0) * vx + (y - y0) * vy) / len2, 0.0, 1.0) : 0.0;
        return Length(x - (x0 + t * vx), y - (y0 + t * vy)) - halfWidth;
    }
};

double LidEdgeY(const Eyelid& lid, double cx, double cy, double x)
{
    const double dx = x - cx;
    return cy + lid.apexY + lid.curvature * dx * dx;
}

// Signed distance from the lid edge, negative on the lid side (vertical offset over the edge's slope).
double LidDistance(const Eyelid& lid, bool upper, double cx, double cy, double x, double y)
{
    const double slope = 2 * lid.curvature * (x - cx);
    const double dy = y - LidEdgeY(lid, cx, cy, x);
    return (upper ? dy : -dy) / std::sqrt(1 + slope * slope);
}

// Lashes start just inside the lid edge and point into the eye, spread over +-0.8 iris radii.
void AddLashes(const Eyelid& lid, bool upper, double cx, double cy, double irisRadius, std::vector<Lash>& out)
{
    std::mt19937 rng(lid.lashSeed);
    const double inward = upper ? 1.0 : -1.0;
    const double spread = std::max(1.0, 0.8 * irisRadius);
    for (int i = 0; i < lid.lashCount; ++i) {
        const double x0 = cx + UniformIn(rng, -spread, spread);
        const double angle = UniformIn(rng, -0.45, 0.45);  // tilt from the vertical, radians
        const double length = lid.lashLength * UniformIn(rng, 0.6, 1.4);
        Lash l{};
        l.x0 = x0;
        l.y0 = LidEdgeY(lid, cx, cy, x0) - 2 * inward;
        l.x1 = x0 + std::sin(angle) * length;
        l.y1 = l.y0 + inward * std::cos(angle) * length;
        l.halfWidth = UniformIn(rng, 0.6, 1.0);
        l.grey = lid.lashGrey;
        const double pad = l.halfWidth + 2;
        l.minX = std::min(l.x0, l.x1) - pad;
        l.maxX = std::max(l.x0, l.x1) + pad;
        l.minY = std::min(l.y0, l.y1) - pad;
        l.maxY = std::max(l.y0, l.y1) + pad;
        out.push_back(l);
    }
}

std::uint8_t ToPixel(double v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

}  // namespace

double UniformOpen01(std::mt19937& rng)
{
    // (k + 0.5) / 2^32 is never 0 or 1, so log() in Box-Muller stays finite.
    return (static_cast<double>(rng()) + 0.5) / 4294967296.0;
}

double GaussianSource::Next()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    const double u1 = UniformOpen01(m_rng);
    const double u2 = UniformOpen01(m_rng);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    m_spare = radius * std::sin(2 * kPi * u2);
    m_hasSpare = true;
    return radius * std::cos(2 * kPi * u2);
}

GreyImage MakeSyntheticEye(const SyntheticEyeParams& p)
{
    CheckParams(p);
    const double cx = p.eyeX + p.shiftX;
    const double cy = p.eyeY + p.shiftY;
    const double pcx = cx + p.pupilOffsetX;
    const double pcy = cy + p.pupilOffsetY;
    const double rotation = p.rotationDeg * kPi / 180;
    const std::complex<double> unturn = std::polar(1.0, -rotation);
    const double ramp = p.edgeRamp;
    const double lashRamp = std::min(ramp, 1.0);

    const IrisTexture texture(p.textureSeed);
    std::vector<Lash> lashes;
    if (p.upperLid) AddLashes(*p.upperLid, true, cx, cy, p.irisRadius, lashes);
    if (p.lowerLid) AddLashes(*p.lowerLid, false, cx, cy, p.irisRadius, lashes);

    GaussianSource noise(p.noiseSeed);
    GreyImage image(p.width, p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // One draw per pixel in raster order, so the noise field does not depend on the geometry.
            const double n = p.noiseSigma * noise.Next();
            const double dx = x - cx, dy = y - cy;
            const double r = Length(dx, dy);
            const double irisCover = Coverage(r - p.irisRadius, ramp);
            const double pupilCover = Coverage(Length(x - pcx, y - pcy) - p.pupilRadius, ramp);

            double v = std::clamp(p.scleraGrey + n, 0.0, double(kMaxNonHighlightGrey));
            if (irisCover > 0 && pupilCover < 1) {
                const std::complex<double> dir =
                    r > 0 ? std::complex<double>(dx / r, dy / r) * unturn : std::complex<double>(1, 0);
                const double iris = p.irisGrey + p.textureAmplitude * texture.At(r, dir.real(), dir.imag()) + n;
                v = Mix(irisCover, std::clamp(iris, double(kIrisGreyMin), double(kIrisGreyMax)), v);
            }
            v = Mix(pupilCover, p.pupilGrey, v);  // the pupil stays uniform: no noise
            for (const Highlight& h : p.highlights)
                v = Mix(Coverage(Length(x - pcx - h.dx, y - pcy - h.dy) - h.radius, ramp), h.grey, v);

            // Lids carry the pixel noise like the skin they stand for.
            if (p.upperLid)
                v = Mix(Coverage(LidDistance(*p.upperLid, true, cx, cy, x, y), ramp),
                        std::clamp(p.upperLid->grey + n, 0.0, double(kMaxNonHighlightGrey)), v);
            if (p.lowerLid)
                v = Mix(Coverage(LidDistance(*p.lowerLid, false, cx, cy, x, y), ramp),
                        std::clamp(p.lowerLid->grey + n, 0.0, double(kMaxNonHighlightGrey)), v);
            for (const Lash& l : lashes) {
                if (x < l.minX || x > l.maxX || y < l.minY || y > l.maxY) continue;
                v = Mix(Coverage(l.Distance(x, y), lashRamp), l.grey, v);
            }
            image.at(x, y) = ToPixel(v);
        }
    }
    return image;
}

SyntheticEyeParams EyeOf(std::uint32_t eyeSeed)
{
    SyntheticEyeParams p;
    p.textureSeed = eyeSeed;
    p.noiseSeed = eyeSeed;
    return p;
}

SyntheticEyeParams CaptureOf(const SyntheticEyeParams& eye, std::uint32_t captureIndex)
{
    std::seed_seq seq{eye.textureSeed, eye.noiseSeed, captureIndex, 0x43617074u};
    std::mt19937 rng(seq);
    SyntheticEyeParams p = eye;
    const double shift = UniformIn(rng, 1.0, 3.0);
    const double direction = UniformIn(rng, 0, 2 * kPi);
    p.shiftX = eye.shiftX + shift * std::cos(direction);
    p.shiftY = eye.shiftY + shift * std::sin(direction);
    p.rotationDeg = eye.rotationDeg + UniformIn(rng, -5.0, 5.0);
    p.noiseSeed = static_cast<std::uint32_t>(rng());
    return p;
}

SyntheticEyeParams CaptureOf(std::uint32_t eyeSeed, std::uint32_t captureIndex)
{
    return CaptureOf(EyeOf(eyeSeed), captureIndex);
}

Eyelid StandardUpperLid(double irisRadius)
{
    Eyelid lid;
    lid.apexY = -0.75 * irisRadius;
    lid.curvature = irisRadius > 0 ? 0.17 / irisRadius : 0;
    return lid;
}

Eyelid StandardLowerLid(double irisRadius)
{
    Eyelid lid;
    lid.apexY = 0.8 * irisRadius;
    lid.curvature = irisRadius > 0 ? -0.15 / irisRadius : 0;
    return lid;
}

}  // namespace testsupport
}  // namespace Corvane
