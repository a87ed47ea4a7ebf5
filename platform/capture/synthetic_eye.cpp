#include "platform/capture/synthetic_eye.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "imaging/math_constants.h"
#include "platform/capture/iris_texture.h"

namespace Platform {
namespace Capture {

namespace {

using Corvane::kPi;
constexpr int kMaxSide = 1 << 15;

// How much two captures of one eye differ besides shift, turn and noise. Separate captures of a real eye
// come out 0.01 to 0.1 apart on the template road, mostly because the pupil changes and the tissue
// follows it unevenly; these give about that (the eye-survey tool measures it).
constexpr double kCapturePupilChange = 2;   // px, either way
constexpr double kCaptureTissueWarp = 3.5;  // px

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

void CheckGeometry(const SyntheticEyeParams& p)
{
    Require(p.width >= 1 && p.height >= 1 && p.width <= kMaxSide && p.height <= kMaxSide,
            "image size outside 1..32768");
    Require(std::isfinite(p.eyeX) && std::isfinite(p.eyeY) && std::isfinite(p.pupilOffsetX) &&
                std::isfinite(p.pupilOffsetY) && std::isfinite(p.shiftX) && std::isfinite(p.shiftY) &&
                std::isfinite(p.rotationDeg),
            "positions, shift and rotation must be finite");
    Require(NonNegative(p.pupilRadius) && NonNegative(p.irisRadius), "radii must be finite and not negative");
    Require(std::isfinite(p.pupilDilation) && NonNegative(p.pupilRadius - p.pupilDilation) && NonNegative(p.tissueWarp),
            "the pupil at rest (radius minus dilation) and the tissue warp must be finite and not negative");
}

void CheckShading(const SyntheticEyeParams& p)
{
    Require(NonNegative(p.noiseSigma) && NonNegative(p.edgeRamp) && NonNegative(p.textureAmplitude),
            "noise sigma, edge ramp and texture amplitude must be finite and not negative");
    Require(IsGrey(p.pupilGrey) && IsGrey(p.irisGrey) && IsGrey(p.scleraGrey), "grey outside 0..255");
    Require(p.irisGrey - p.textureAmplitude >= kIrisGreyMin && p.irisGrey + p.textureAmplitude <= kIrisGreyMax,
            "iris grey +- texture amplitude leaves 40..220");
}

void CheckHighlight(const Highlight& h)
{
    Require(std::isfinite(h.dx) && std::isfinite(h.dy), "highlight position must be finite");
    Require(NonNegative(h.radius), "highlight radius must be finite and not negative");
    Require(IsGrey(h.grey), "highlight grey outside 0..255");
}

// Checks in the order the refusals are reported: geometry, shading, highlights, lids.
void CheckParams(const SyntheticEyeParams& p)
{
    CheckGeometry(p);
    CheckShading(p);
    for (const Highlight& h : p.highlights) CheckHighlight(h);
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

Corvane::GreyImage MakeSyntheticEye(const SyntheticEyeParams& p)
{
    CheckParams(p);
    // The pattern was laid on the pupil at rest; the tissue now lies stretched to the drawn pupil.
    return MakeSyntheticEye(p, IrisTexture(p.textureSeed, p.pupilRadius - p.pupilDilation, p.irisRadius));
}

Corvane::GreyImage MakeSyntheticEye(const SyntheticEyeParams& p, const IrisTexture& texture)
{
    CheckParams(p);
    const double cx = p.eyeX + p.shiftX;
    const double cy = p.eyeY + p.shiftY;
    const double pcx = cx + p.pupilOffsetX;
    const double pcy = cy + p.pupilOffsetY;
    const double rotation = p.rotationDeg * kPi / 180;
    const double ramp = p.edgeRamp;
    const double lashRamp = std::min(ramp, 1.0);

    const TissueLayout layout(p.pupilRadius, p.irisRadius, p.tissueWarp, p.tissueWarpSeed);
    std::vector<Lash> lashes;
    if (p.upperLid) AddLashes(*p.upperLid, true, cx, cy, p.irisRadius, lashes);
    if (p.lowerLid) AddLashes(*p.lowerLid, false, cx, cy, p.irisRadius, lashes);

    GaussianSource noise(p.noiseSeed);
    Corvane::GreyImage image(p.width, p.height);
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
                const double cosA = r > 0 ? dx / r : 1, sinA = r > 0 ? dy / r : 0;
                const double t = layout.PositionAt(r, cosA, sinA);
                const double pattern = texture.At(t, std::atan2(sinA, cosA) - rotation);
                const double iris = p.irisGrey + p.textureAmplitude * pattern + n;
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
    // The pupil a little wider or narrower, and the tissue lying its own way.
    p.pupilRadius = std::max(0.0, eye.pupilRadius + UniformIn(rng, -kCapturePupilChange, kCapturePupilChange));
    p.pupilDilation = eye.pupilDilation + (p.pupilRadius - eye.pupilRadius);
    p.tissueWarp = kCaptureTissueWarp;
    p.tissueWarpSeed = static_cast<std::uint32_t>(rng());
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

}  // namespace Capture
}  // namespace Platform
