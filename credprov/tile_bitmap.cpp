#include "credprov/tile_bitmap.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::CredUI;

namespace {

struct Colour {
    unsigned char r, g, b;
};

// The picture at (x, y), y downwards: an eye (sclera, iris ring, pupil, one highlight) on a
// vertical blue gradient.
Colour PixelAt(int x, int y)
{
    const int cx = kTileBitmapWidth / 2, cy = kTileBitmapHeight / 2;
    const int dx = x - cx, dy = y - cy;
    const int r2 = dx * dx + dy * dy;
    const int hx = x - (cx + 12), hy = y - (cy - 14);
    if (hx * hx + hy * hy <= 6 * 6) return {255, 255, 255};
    if (r2 <= 22 * 22) return {16, 16, 20};
    if (r2 <= 52 * 52) return {60, 110, 150};
    // Almond-shaped sclera: inside two circles whose intersection is the eye opening.
    const int upper = dx * dx + (y - (cy + 120)) * (y - (cy + 120));
    const int lower = dx * dx + (y - (cy - 120)) * (y - (cy - 120));
    if (upper <= 180 * 180 && lower <= 180 * 180) return {235, 235, 230};
    const auto shade = static_cast<unsigned char>(40 + 80 * y / kTileBitmapHeight);
    return {20, static_cast<unsigned char>(shade / 2), shade};
}

}  // namespace

HBITMAP LoadTileBitmap()
{
    HBITMAP bitmap = CreateBitmap24(kTileBitmapWidth, kTileBitmapHeight);
    if (!bitmap) return nullptr;
    for (int y = 0; y < kTileBitmapHeight; ++y) {
        // Rows are stored bottom-up, pixels blue-green-red.
        unsigned char* row = bitmap->bits.data() + static_cast<std::size_t>(kTileBitmapHeight - 1 - y) * bitmap->stride;
        for (int x = 0; x < kTileBitmapWidth; ++x) {
            const Colour c = PixelAt(x, y);
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return bitmap;
}

}  // namespace Logtile
}  // namespace Corvane
