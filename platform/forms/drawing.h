// Values the windows describe their look with: points, rectangles, colours, fonts and bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {
namespace Forms {

struct Point {
    int x = 0;
    int y = 0;
};

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const Rectangle& a, const Rectangle& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// An 8-bit-per-channel colour with alpha; alpha 0 is transparent (the parent shows through).
struct Color {
    std::uint8_t a = 255;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Color FromArgb(std::uint8_t alpha, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return Color{alpha, red, green, blue};
    }
    static constexpr Color FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        return Color{255, red, green, blue};
    }
    static constexpr Color Transparent() { return Color{0, 255, 255, 255}; }
    static constexpr Color Black() { return FromRgb(0, 0, 0); }
    static constexpr Color White() { return FromRgb(255, 255, 255); }
    static constexpr Color Green() { return FromRgb(0, 128, 0); }
    static constexpr Color Lime() { return FromRgb(0, 255, 0); }
    static constexpr Color Red() { return FromRgb(255, 0, 0); }
    // The usual face colour of windows and buttons.
    static constexpr Color Control() { return FromRgb(240, 240, 240); }

    bool IsTransparent() const { return a == 0; }
};

inline bool operator==(const Color& x, const Color& y)
{
    return x.a == y.a && x.r == y.r && x.g == y.g && x.b == y.b;
}

// A font by family name and size in points. "맑은 고딕" (and "Malgun Gothic") is served by an installed
// Korean font when the family itself is missing.
struct Font {
    std::string family;
    double points = 9.0;
    bool bold = false;
};

inline bool operator==(const Font& x, const Font& y)
{
    return x.family == y.family && x.points == y.points && x.bold == y.bold;
}

// A picture: `width` x `height` pixels of 0xAARRGGBB, rows top-down.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // True when there is nothing to show (no pixels, or fewer than width x height).
    bool Empty() const
    {
        return width <= 0 || height <= 0 ||
               pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

}  // namespace Forms
}  // namespace Platform
