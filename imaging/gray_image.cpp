/*
 * Allocates, copies, subsamples and frees the malloc-based GRAY_IMAGE record, whose pixel buffer
 * belongs to the record and is released with it by FreeGrayImage. Allocation failure in
 * CreateGrayImage raises, while the copy and subsample functions report failure by returning
 * false. The helpers that raise the plain area errors also live here.
 */
#include "imaging/gray_image.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

bool SizeFits(std::uint32_t width, std::uint32_t height)
{
    // Checks that width * height fits in size_t; this matters only where size_t is 32 bits, where
    // for example 65536 x 65536 is refused.
    return height == 0 || width <= std::numeric_limits<std::size_t>::max() / height;
}

}  // namespace

void ThrowUtilsError() { throw Utils::CUtilsError(); }
void ThrowImageError() { throw Image::CImageError(); }
void ThrowImageFilterError() { throw ImageFilter::CImageFilterError(); }

GRAY_IMAGE* CreateGrayImage(std::uint32_t width, std::uint32_t height, bool zeroFill)
{
    auto* image = static_cast<GRAY_IMAGE*>(std::malloc(sizeof(GRAY_IMAGE)));
    if (!image) ThrowImageError();
    const std::size_t bytes = static_cast<std::size_t>(width) * height;
    // At least one byte is requested, because malloc(0) may return null and an empty image would
    // then look like a failed allocation.
    unsigned char* data = SizeFits(width, height) ? static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)) : nullptr;
    if (!data) {
        // The record is released before raising, so a failed call leaks nothing.
        std::free(image);
        // Width first, although the words say rows first: callers' logs rely on this text.
        throw Image::CImageError("Unable to allocate image memory for size (r,c): (" + std::to_string(width) + ", " +
                                 std::to_string(height) + ")");
    }
    image->width = width;
    image->height = height;
    image->data = data;
    if (zeroFill) std::memset(data, 0, bytes);
    return image;
}

bool CopyGrayImage(const GRAY_IMAGE* src, GRAY_IMAGE* dst)
{
    if (!src || !dst || !src->data) return false;
    const std::size_t bytes = static_cast<std::size_t>(src->width) * src->height;
    // dst's buffer is reused when the sizes match; otherwise it is freed and replaced by one of
    // the source's size.
    if (src->width != dst->width || src->height != dst->height || !dst->data) {
        std::free(dst->data);
        dst->data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
        if (!dst->data) {
            // Leave a consistent empty image so a later copy cannot write through a null pointer.
            dst->width = 0;
            dst->height = 0;
            return false;
        }
        dst->width = src->width;
        dst->height = src->height;
    }
    std::memcpy(dst->data, src->data, bytes);
    return true;
}

bool SubsampleGrayImage(const GRAY_IMAGE* src, int factor, GRAY_IMAGE* dst)
{
    if (!src || !dst || !src->data || !dst->data || factor < 1) return false;
    const std::uint32_t f = static_cast<std::uint32_t>(factor);
    if (dst->width != src->width / f || dst->height != src->height / f) return false;
    // Takes the top-left pixel of each factor x factor block: a 10 x 7 source with factor 3 needs
    // a 3 x 2 destination, and dst(2, 1) comes from src(6, 3).
    for (std::uint32_t r = 0; r < dst->height; ++r)
        for (std::uint32_t c = 0; c < dst->width; ++c)
            dst->data[static_cast<std::size_t>(r) * dst->width + c] =
                src->data[static_cast<std::size_t>(r * f) * src->width + c * f];
    return true;
}

void FreeGrayImage(GRAY_IMAGE** image)
{
    if (!image || !*image) return;
    std::free((*image)->data);
    // Nulling the caller's pointer makes a second call on it do nothing.
    std::free(*image);
    *image = nullptr;
}

}  // namespace Corvane
