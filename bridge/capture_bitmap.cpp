// Building the selected-image bitmap and drawing the iris circle on it.
#include "bridge/capture_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace BT_Lib {
namespace IRIS {

std::optional<Bitmap> Make_Capture_Bitmap(const IRIS_IMAGE_INFO& info)
{
    // Capping each side at 4096 keeps the pixel count at most 16777216, so the size_t product and
    // the resize stay bounded.
    if (info.pImage == nullptr || info.nWidth < 1 || info.nHeight < 1 || info.nWidth > kMaxCaptureSide ||
        info.nHeight > kMaxCaptureSide)
        return std::nullopt;
    Bitmap bitmap;
    bitmap.width = info.nWidth;
    bitmap.height = info.nHeight;
    const std::size_t count = static_cast<std::size_t>(info.nWidth) * static_cast<std::size_t>(info.nHeight);
    bitmap.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = info.pImage[i];
        // The grey byte goes into red, green and blue under an opaque alpha: v = 0x80 gives
        // 0xFF808080.
        bitmap.pixels[i] = 0xFF000000u | v << 16 | v << 8 | v;
    }
    // The circle is drawn after the fill, so its pixels replace the grey ones.
    Draw_Circle(bitmap, info.nIrisX, info.nIrisY, info.nIrisRadius, kCirclePenWidth, kCircleColour);
    return bitmap;
}

void Draw_Circle(Bitmap& bitmap, int cx, int cy, int r, double penWidth, std::uint32_t argb)
{
    if (r < 0 || bitmap.Empty()) return;
    const double half = penWidth / 2.0;
    // Only the box around the circle, clipped to the bitmap, is visited (in 64-bit arithmetic: the
    // engine's numbers are outside input).
    const long long reach = static_cast<long long>(r) + static_cast<long long>(std::ceil(half));
    // Example: r = 100 with a 2.0 pen gives half = 1 and reach = 101; a box wholly off the bitmap
    // leaves x0 > x1 or y0 > y1, and nothing is visited.
    const long long x0 = std::max<long long>(0, static_cast<long long>(cx) - reach);
    const long long x1 = std::min<long long>(bitmap.width - 1, static_cast<long long>(cx) + reach);
    const long long y0 = std::max<long long>(0, static_cast<long long>(cy) - reach);
    const long long y1 = std::min<long long>(bitmap.height - 1, static_cast<long long>(cy) + reach);
    for (long long y = y0; y <= y1; ++y) {
        for (long long x = x0; x <= x1; ++x) {
            const double dx = static_cast<double>(x - cx);
            const double dy = static_cast<double>(y - cy);
            // A pixel is painted when its distance from the centre is within half of r: with r =
            // 100 and half = 1, distances 99 to 101 inclusive.
            if (std::fabs(std::sqrt(dx * dx + dy * dy) - r) <= half)
                bitmap.pixels[static_cast<std::size_t>(y) * bitmap.width + static_cast<std::size_t>(x)] = argb;
        }
    }
}

}  // namespace IRIS
}  // namespace BT_Lib
