/*
 * Rasterises masks into vigra byte images: disc fills through a midpoint-circle span generator,
 * row spans clipped to the image, the region above a parabola, and a float disc test that ORs a
 * bit into a raw byte mask. Every writer clips to its image, so a shape may reach past the edges.
 */
#include "segmentation/occlusion_masks.h"

#include <algorithm>
#include <cmath>

#include <vigra/error.hxx>

#include "imaging/exceptions.h"
#include "imaging/round.h"
#include "segmentation/coordinates.h"

namespace Corvane {

namespace {

// Midpoint circle over row spans; Span(x0, x1, y) receives each span.
template <typename Span>
void MidpointDisc(int cx, int cy, int r, Span span)
{
    // A negative radius draws nothing. Radius 0 emits the centre pixel four times and stops,
    // because v drops to -1 after one step.
    if (r < 0) return;
    int u = 0, v = r, d = 1 - r;
    // Each step emits four horizontal spans mirrored about the centre, which covers one octant
    // pair. Spans repeat near the diagonals, which is harmless because a fill writes the same
    // value again.
    while (v >= u) {
        span(cx - u, cx + u, cy + v);
        span(cx - u, cx + u, cy - v);
        span(cx - v, cx + v, cy + u);
        span(cx - v, cx + v, cy - u);
        ++u;
        // d is the midpoint decision value. When it is non-negative the midpoint lies outside the
        // circle, so the outer row moves one step inward.
        if (d >= 0) {
            --v;
            d += 2 * (u - v) + 1;
        } else {
            d += 2 * u + 1;
        }
    }
}

void SetSpan(vigra::BImage& image, int x0, int x1, int y, std::uint8_t value)
{
    if (y < 0 || y >= image.height()) return;
    const int from = std::max(x0, 0);
    const int to = std::min(x1, static_cast<int>(image.width()) - 1);
    for (int x = from; x <= to; ++x) image(x, y) = value;
}

}  // namespace

void FillAboveParabola(vigra::BImage& image, const CCurveCoefficients& curve, std::uint8_t value)
{
    const int w = image.width(), h = image.height();
    for (int x = 0; x < w; ++x) {
        // Example: a = 0, b = 0, c = 5.4 gives y = 5, so rows 0..5 of every column are set; c = -3
        // leaves every column untouched.
        const double y = Round(curve.a * x * x + curve.b * x + curve.c);
        if (!std::isfinite(y)) throw Segmentation::CSegmentationError("eyelid curve is not finite");
        // Compared in double, so a curve far outside the image never becomes an integer.
        const double ymax = std::min(static_cast<double>(h - 1), y);
        if (ymax < 0.0) continue;
        const int last = static_cast<int>(ymax);
        for (int row = 0; row <= last; ++row) image(x, row) = value;
    }
}

void ZeroWhereMasked(vigra::BImage& image, const vigra::BImage& mask)
{
    vigra_precondition(image.width() > 0 && image.height() > 0 && mask.width() > 0 && mask.height() > 0,
                       "ZeroWhereMasked: empty image");
    vigra_precondition(image.size() == mask.size(), "ZeroWhereMasked: sizes differ");
    // Walks both images in storage order, which matches pixel for pixel only because the sizes
    // were checked to be equal.
    auto dst = image.begin();
    for (auto m = mask.begin(); m != mask.end(); ++m, ++dst)
        if (*m != 0) *dst = 0;
}

void FillRowSpan(vigra::BImage& image, int x0, int x1, int y, std::uint8_t value) { SetSpan(image, x0, x1, y, value); }

void FillRowSpanBool(vigra::BImage& image, int x0, int x1, int y, std::uint8_t value)
{
    SetSpan(image, x0, x1, y, value != 0 ? 1 : 0);
}

void FillCircleMidpoint(vigra::BImage& image, const CCircleRecord& circle, std::uint8_t value)
{
    const int cx = TruncToCoordinate(circle.x);
    const int cy = TruncToCoordinate(circle.y);
    const int r = TruncToCoordinate(circle.r);
    MidpointDisc(cx, cy, r, [&](int x0, int x1, int y) { FillRowSpan(image, x0, x1, y, value); });
}

void DrawFilledCircle(vigra::BImage& image, const CIntCircle& circle)
{
    // Integer circles come from rounded coordinates; keep the span arithmetic inside int.
    const auto limit = static_cast<int>(kCoordinateLimit);
    // With all three values inside the limit, the span ends cx ± r and cy ± r stay within twice
    // the limit.
    const auto outside = [limit](int v) { return v < -limit || v > limit; };
    if (outside(circle.x) || outside(circle.y) || outside(circle.r))
        throw Segmentation::CSegmentationError("coordinate out of range");
    MidpointDisc(circle.x, circle.y, circle.r,
                 [&](int x0, int x1, int y) { FillRowSpanBool(image, x0, x1, y, 1); });
}

void DrawDiscIntoMask(const CMaskDisc& disc, std::uint8_t* mask, int width, int height)
{
    if (!mask || width <= 0 || height <= 0) return;
    // Only the low byte is ORed in, so discs with different bits can share one mask and each keeps
    // its own bit.
    const auto bit = static_cast<std::uint8_t>(disc.bit & 0xff);
    const float r2 = disc.r * disc.r;
    for (int y = 0; y < height; ++y) {
        const float dy = static_cast<float>(y) - disc.y;
        for (int x = 0; x < width; ++x) {
            const float dx = static_cast<float>(x) - disc.x;
            // The row offset is computed in size_t so y * width is not formed in int.
            if (r2 >= dy * dy + dx * dx) mask[static_cast<std::size_t>(y) * width + x] |= bit;
        }
    }
}

}  // namespace Corvane
