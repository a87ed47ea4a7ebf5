/*
 * Creates Bitmap objects on the heap and hands out their pointers as handles, which DeleteObject
 * frees. Failures are reported through the thread's last error.
 */
#include "platform/credui/bitmap.h"

#include <memory>
#include <new>

#include "platform/com/last_error.h"

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

HBITMAP CreateBitmap24(int width, int height) noexcept
{
    // The side limit keeps width * 3 + 3 well inside int range for the stride calculation.
    constexpr int kMaxSide = 32767;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->width = width;
        bitmap->height = height;
        // Rounds the row's byte count up to a multiple of 4: width 5 needs 15 bytes, and (15 + 3)
        // & ~3 gives 16.
        bitmap->stride = (width * 3 + 3) & ~3;
        // Pixels are zero-filled, so a new bitmap starts black.
        bitmap->bits.assign(static_cast<std::size_t>(bitmap->stride) * height, 0);
        return bitmap.release();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL DeleteObject(HBITMAP bitmap) noexcept
{
    if (!bitmap) return FALSE;
    delete bitmap;
    return TRUE;
}

}  // namespace CredUI
}  // namespace Platform
