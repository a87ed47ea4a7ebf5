#include "apps/registration/product_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/math_constants.h"

namespace IRIS_App {

using Platform::Forms::Bitmap;

namespace {

using Corvane::kPi;

struct Rgb {
    double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& c, double k)
{
    return {c.r * k, c.g * k, c.b * k};
}

// 0 outside, 1 inside, a one-pixel ramp across the edge: how much of a pixel at signed distance `inside`
// (positive inwards) an edge covers.
double Coverage(double inside)
{
    return std::clamp(inside + 0.5, 0.0, 1.0);
}

struct Point {
    double x, y;
};
using Polyline = std::vector<Point>;

// Points along an ellipse arc from angle a0 to a1 (degrees; y grows downwards, so growing angles turn
// clockwise on screen).
Polyline Arc(double cx, double cy, double rx, double ry, double a0, double a1)
{
    Polyline points;
    const int steps = std::max(8, static_cast<int>(std::abs(a1 - a0) / 6.0));
    for (int i = 0; i <= steps; ++i) {
        const double a = (a0 + (a1 - a0) * i / steps) * kPi / 180.0;
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return points;
}

Polyline Join(Polyline a, const Polyline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stroke letter: its width (the height is 1) and its strokes, y downwards.
struct Glyph {
    char letter;
    double width;
    std::vector<Polyline> strokes;
};

// The letters the pictures use, drawn with strokes of even width.
const std::vector<Glyph>& StrokeFont()
{
    static const std::vector<Glyph> font = {
        {'A', 0.62, {{{0, 1}, {0.31, 0}, {0.62, 1}}, {{0.12, 0.64}, {0.5, 0.64}}}},
        {'C', 0.6, {Arc(0.33, 0.5, 0.33, 0.5, 40, 320)}},
        {'E', 0.54, {{{0.54, 0}, {0, 0}, {0, 1}, {0.54, 1}}, {{0, 0.5}, {0.44, 0.5}}}},
        {'G', 0.64, {Join(Arc(0.33, 0.5, 0.33, 0.5, 320, 10), {{0.64, 0.58}, {0.38, 0.58}})}},
        {'I', 0.0, {{{0, 0}, {0, 1}}}},
        {'L', 0.5, {{{0, 0}, {0, 1}, {0.5, 1}}}},
        {'N', 0.6, {{{0, 1}, {0, 0}, {0.6, 1}, {0.6, 0}}}},
        {'O', 0.66, {Arc(0.33, 0.5, 0.33, 0.5, 0, 360)}},
        {'R', 0.6, {Join(Join({{0, 1}, {0, 0}, {0.34, 0}}, Arc(0.34, 0.25, 0.24, 0.25, -90, 90)), {{0.34, 0.5}, {0, 0.5}}),
                    {{0.3, 0.5}, {0.6, 1}}}},
        {'S', 0.58, {Join(Arc(0.29, 0.25, 0.27, 0.25, 330, 90), Arc(0.29, 0.75, 0.29, 0.25, 270, 510))}},
        {'T', 0.62, {{{0, 0}, {0.62, 0}}, {{0.31, 0}, {0.31, 1}}}},
        {'V', 0.62, {{{0, 0}, {0.31, 1}, {0.62, 0}}}},
        {'X', 0.62, {{{0, 0}, {0.62, 1}}, {{0.62, 0}, {0, 1}}}},
        {' ', 0.3, {}},
    };
    return font;
}

const Glyph* FindGlyph(char letter)
{
    for (const Glyph& glyph : StrokeFont())
        if (glyph.letter == letter) return &glyph;
    return nullptr;
}

double DistanceToSegment(const Point& p, const Point& a, const Point& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

class CCanvas {
public:
    CCanvas(int width, int height) : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Paints every pixel with `paint` (x, y) at the pixel's centre.
    template <class Paint>
    void Fill(Paint paint)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) At(x, y) = paint(x + 0.5, y + 0.5);
    }

    // Covers the pixels within `radius` + 1 of (cx, cy) with `paint` (x, y, distance from the centre),
    // smoothing the edge.
    template <class Paint>
    void Disc(double cx, double cy, double radius, Paint paint)
    {
        ForBox(cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1, [&](int x, int y) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - cx, py - cy);
            const double cover = Coverage(radius - d);
            if (cover > 0) Blend(x, y, paint(px, py, d), cover);
        });
    }

    // Strokes the polylines `lines` with `colour`, `halfWidth` on each side, with round ends.
    void Stroke(const std::vector<Polyline>& lines, double halfWidth, const Rgb& colour, double opacity = 1.0)
    {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Polyline& line : lines)
            for (const Point& p : line) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
        const double m = halfWidth + 1;
        ForBox(x0 - m, y0 - m, x1 + m, y1 + m, [&](int x, int y) {
            const Point p{x + 0.5, y + 0.5};
            double d = 1e9;
            for (const Polyline& line : lines)
                for (std::size_t i = 0; i + 1 < line.size(); ++i) d = std::min(d, DistanceToSegment(p, line[i], line[i + 1]));
            const double cover = Coverage(halfWidth - d) * opacity;
            if (cover > 0) Blend(x, y, colour, cover);
        });
    }

    // Writes `text` in the stroke font, its top-left corner at (x, top), letters `height` high and
    // `spacing` apart. Letters the font lacks are left out.
    void Text(const char* text, double x, double top, double height, double spacing, double halfWidth, const Rgb& colour)
    {
        std::vector<Polyline> lines;
        for (const char* c = text; *c; ++c) {
            const Glyph* glyph = FindGlyph(*c);
            if (!glyph) continue;
            for (const Polyline& stroke : glyph->strokes) {
                Polyline placed;
                for (const Point& p : stroke) placed.push_back({x + p.x * height, top + p.y * height});
                lines.push_back(placed);
            }
            x += glyph->width * height + spacing;
        }
        Stroke(lines, halfWidth, colour);
    }

    Bitmap ToBitmap() const
    {
        Bitmap bitmap;
        bitmap.width = m_width;
        bitmap.height = m_height;
        bitmap.pixels.reserve(m_pixels.size());
        auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
        for (const Rgb& c : m_pixels)
            bitmap.pixels.push_back(0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b));
        return bitmap;
    }

private:
    Rgb& At(int x, int y) { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }

    void Blend(int x, int y, const Rgb& colour, double cover) { At(x, y) = Mix(At(x, y), colour, cover); }

    template <class Body>
    void ForBox(double x0, double y0, double x1, double y1, Body body)
    {
        const int left = std::max(0, static_cast<int>(std::floor(x0)));
        const int top = std::max(0, static_cast<int>(std::floor(y0)));
        const int right = std::min(m_width - 1, static_cast<int>(std::ceil(x1)));
        const int bottom = std::min(m_height - 1, static_cast<int>(std::ceil(y1)));
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) body(x, y);
    }

    int m_width, m_height;
    std::vector<Rgb> m_pixels;
};

const Rgb kNavy{10, 28, 58};
const Rgb kDeepTeal{14, 62, 86};
const Rgb kTeal{40, 170, 160};
const Rgb kPale{236, 246, 248};
const Rgb kMist{140, 208, 214};

// The iris emblem centred at (cx, cy) with iris radius `r`: a textured iris with its collarette and a
// darker limbus, the pupil and one highlight.
void IrisEmblem(CCanvas& canvas, double cx, double cy, double r)
{
    const Rgb inner{70, 196, 176}, outer{18, 86, 118}, limbus{8, 34, 56};
    canvas.Disc(cx, cy, r, [&](double x, double y, double d) {
        const double t = d / r;
        const double angle = std::atan2(y - cy, x - cx);
        // Radial fibres, bent a little, fading towards the pupil.
        const double fibres = 0.86 + 0.14 * std::sin(angle * 40 + 2.5 * std::sin(angle * 6 + t * 5));
        Rgb c = Mix(inner, outer, std::clamp((t - 0.3) / 0.7, 0.0, 1.0));
        c = Scale(c, fibres);
        // The collarette: a lighter wavy ring a little out from the pupil.
        const double collarette = 0.52 + 0.03 * std::sin(angle * 9);
        c = Mix(c, Rgb{150, 230, 205}, 0.35 * std::exp(-std::pow((t - collarette) / 0.05, 2)));
        // The limbus darkens the outer edge.
        return Mix(c, limbus, std::clamp((t - 0.82) / 0.18, 0.0, 1.0) * 0.85);
    });
    canvas.Disc(cx, cy, r * 0.36, [](double, double, double) { return Rgb{6, 10, 16}; });
    canvas.Disc(cx + r * 0.2, cy - r * 0.22, r * 0.11, [](double, double, double) { return Rgb{250, 252, 255}; });
}

// The outline of an eye around the emblem: two arcs meeting in points at the corners.
void EyeOutline(CCanvas& canvas, double cx, double cy, double halfWidth, double halfHeight, double line, const Rgb& colour)
{
    Polyline upper, lower;
    for (int i = 0; i <= 48; ++i) {
        const double u = -1.0 + 2.0 * i / 48;
        const double lift = halfHeight * (1 - u * u) * (1 - 0.15 * u * u);
        upper.push_back({cx + u * halfWidth, cy - lift});
        lower.push_back({cx + u * halfWidth, cy + lift * 0.92});
    }
    canvas.Stroke({upper, lower}, line, colour);
}

}  // namespace

Bitmap Product_Logo()
{
    CCanvas canvas(kLogoWidth, kLogoHeight);
    canvas.Fill([](double x, double y) {
        // A dark band, lighter to the right, with a soft glow behind the emblem.
        Rgb c = Mix(kNavy, kDeepTeal, x / kLogoWidth);
        const double glow = std::exp(-(std::pow(x - 70, 2) + std::pow(y - 67, 2)) / (2 * 60.0 * 60.0));
        return Mix(c, Rgb{24, 96, 116}, 0.45 * glow);
    });
    EyeOutline(canvas, 70, 67, 60, 44, 1.6, kMist);
    IrisEmblem(canvas, 70, 67, 36);

    canvas.Text("CORVANE", 142, 18, 12, 4.2, 1.1, kMist);
    canvas.Text("VEXTOR", 140, 38, 44, 9, 3.3, kPale);
    canvas.Stroke({{{141, 94}, {354, 94}}}, 0.9, kTeal);
    canvas.Text("IRIS LOGON", 142, 103, 14, 5.5, 1.2, kMist);
    return canvas.ToBitmap();
}

Bitmap Program_Icon()
{
    CCanvas canvas(kIconSize, kIconSize);
    const double s = kIconSize, corner = s * 0.2;
    canvas.Fill([&](double x, double y) { return Mix(kNavy, kDeepTeal, (x + y) / (2 * s)); });
    IrisEmblem(canvas, s / 2, s / 2, s * 0.34);
    Bitmap icon = canvas.ToBitmap();
    // The corners outside the rounded square are transparent.
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            const double qx = std::max(std::abs(x + 0.5 - s / 2) - (s / 2 - corner), 0.0);
            const double qy = std::max(std::abs(y + 0.5 - s / 2) - (s / 2 - corner), 0.0);
            const double alpha = Coverage(corner - std::hypot(qx, qy));
            std::uint32_t& p = icon.pixels[static_cast<std::size_t>(y) * kIconSize + x];
            p = (p & 0x00FFFFFFu) | static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24;
        }
    return icon;
}

}  // namespace IRIS_App
