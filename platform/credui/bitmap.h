// Device-independent bitmaps handed out by handle (the tile image).
#pragma once

#include <vector>

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

// A 24-bit device-independent bitmap: rows bottom-up, blue-green-red, each row padded to 4 bytes.
struct Bitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;
    int stride = 0;
    std::vector<Com::BYTE> bits;
};
using HBITMAP = Bitmap*;

// Makes a black width x height 24-bit bitmap. Returns null with the last error set
// (ERROR_INVALID_PARAMETER for a size below 1 or above 32767, ERROR_NOT_ENOUGH_MEMORY).
HBITMAP CreateBitmap24(int width, int height) noexcept;

// Frees a bitmap of CreateBitmap24; FALSE for null.
Com::BOOL DeleteObject(HBITMAP bitmap) noexcept;

}  // namespace CredUI
}  // namespace Platform
