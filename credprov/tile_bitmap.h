// The tile's image: a 272 x 238 24-bit bitmap (a placeholder picture of an eye).
#pragma once

#include "platform/credui/bitmap.h"

namespace Corvane {
namespace Logtile {

constexpr int kTileBitmapWidth = 272;
constexpr int kTileBitmapHeight = 238;

// Makes the tile image; the caller frees it with DeleteObject. Null with the last error set when
// the bitmap cannot be made.
Platform::CredUI::HBITMAP LoadTileBitmap();

}  // namespace Logtile
}  // namespace Corvane
