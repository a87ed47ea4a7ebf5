/*
 * Widens 8-bit images by a border on the left and right (ExtendColumns) or on the top and bottom
 * (ExtendRows), then copies the source into the middle with CopyRows. The public methods check pad
 * and source first and resize the destination only after that, so a bad pad or an empty source
 * leaves it untouched. Each type's own size checks run inside the extension, after any resize.
 * PadImageReflect runs both directions one after the other: first into a band of rows inside its
 * own destination, then vertically with that band as the source.
 */
#include "imaging/border_extension.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <vigra/error.hxx>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

using ImageFilter::CImageFilterError;

void CheckPadAndSource(const ByteImageView& source, int pad)
{
    // A negative pad would give a destination narrower than the source.
    if (pad < 0) ThrowImageFilterError();
    if (source.width() <= 0 || source.height() <= 0) ThrowImageFilterError();
}

[[noreturn]] void ThrowTooSmall(const ByteImageView& source, int pad)
{
    throw CImageFilterError("Source image too small (" + std::to_string(source.width()) + ", " +
                            std::to_string(source.height()) + ") for padding of " + std::to_string(pad));
}

[[noreturn]] void ThrowUnknownType(int type)
{
    throw CImageFilterError("Unknown extension type: " + std::to_string(type));
}

// The mirror reads source lines [skip, skip + pad) from each end; refuse before reading past the last one.
void CheckMirrorRegion(std::ptrdiff_t length, int pad, int skip)
{
    vigra_precondition(pad + skip <= length, "CBorderExtension: mirrored border reaches outside the source");
}

void ResizeIfNeeded(vigra::BImage& image, std::ptrdiff_t width, std::ptrdiff_t height)
{
    if (image.width() != width || image.height() != height) image.resize(width, height);  // new pixels are 0
}

ByteImageView ViewOfAll(vigra::BImage& image)
{
    return ByteImageView(image.data(), image.width(), image.height());
}

// Copies the source rows to (x0, y0) of the destination. memmove: the source may be the very band it is
// copied onto (vertical extension of a band inside its own destination).
void CopyRows(ByteImageView destination, const ByteImageView& source, std::ptrdiff_t x0, std::ptrdiff_t y0)
{
    // Each row copies exactly the source width; the destination offset gives the border.
    const std::size_t bytes = static_cast<std::size_t>(source.width());
    for (std::ptrdiff_t y = 0; y < source.height(); ++y)
        std::memmove(destination[y0 + y] + x0, source[y], bytes);
}

// Horizontal extension into a destination view that already measures (width + 2*pad) x height.
void ExtendColumns(int type, ByteImageView dst, const ByteImageView& src, int pad)
{
    const std::ptrdiff_t w = src.width();
    const std::ptrdiff_t h = src.height();
    if (pad > 0) {
        switch (type) {
        case CBorderExtension::kMirror:
        case CBorderExtension::kMirrorRepeat: {
            if (w < pad) ThrowTooSmall(src, pad);
            // With kMirror, pad 2 and width 5 the left border is in[2], in[1] and the right border
            // is in[3], in[2]; with kMirrorRepeat it is in[1], in[0] and in[4], in[3].
            const int s = type == CBorderExtension::kMirror ? 1 : 0;
            // The w < pad test lets w == pad through, but kMirror then reads in[pad], one past the
            // row; this precondition refuses that case.
            CheckMirrorRegion(w, pad, s);
            for (std::ptrdiff_t y = 0; y < h; ++y) {
                const vigra::UInt8* in = src[y];
                vigra::UInt8* out = dst[y];
                for (int x = 0; x < pad; ++x) {
                    out[x] = in[s + pad - 1 - x];
                    out[w + pad + x] = in[w - 1 - s - x];
                }
            }
            break;
        }
        case CBorderExtension::kZero:
            // Only the borders: the centre receives the source below, so this equals clearing everything.
            for (std::ptrdiff_t y = 0; y < h; ++y) {
                std::memset(dst[y], 0, static_cast<std::size_t>(pad));
                std::memset(dst[y] + w + pad, 0, static_cast<std::size_t>(pad));
            }
            break;
        case CBorderExtension::kWrap:
            if (w < pad) ThrowTooSmall(src, pad);
            for (std::ptrdiff_t y = 0; y < h; ++y) {
                // The right border takes the first pad columns and the left border the last ones:
                // with width 5 and pad 2 the row becomes c3 c4 | c0..c4 | c0 c1.
                std::memcpy(dst[y] + w + pad, src[y], static_cast<std::size_t>(pad));
                std::memcpy(dst[y], src[y] + (w - pad), static_cast<std::size_t>(pad));
            }
            break;
        default:
            ThrowUnknownType(type);
        }
    }
    // Runs after every type has filled its borders, so the centre always ends up holding the
    // source.
    CopyRows(dst, src, pad, 0);
}

// Vertical extension into a destination that already measures width x (height + 2*pad).
void ExtendRows(int type, ByteImageView dst, const ByteImageView& src, int pad)
{
    const std::ptrdiff_t h = src.height();
    const std::size_t bytes = static_cast<std::size_t>(src.width());
    if (pad > 0) {
        switch (type) {
        case CBorderExtension::kMirror:
        case CBorderExtension::kMirrorRepeat: {
            if (h < pad) ThrowTooSmall(src, pad);
            const int s = type == CBorderExtension::kMirror ? 1 : 0;
            CheckMirrorRegion(h, pad, s);
            for (int y = 0; y < pad; ++y) {
                // The source rows may lie inside the destination itself (PadImageReflect), so
                // overlapping copies go through memmove.
                std::memmove(dst[y], src[s + pad - 1 - y], bytes);
                std::memmove(dst[h + pad + y], src[h - 1 - s - y], bytes);
            }
            break;
        }
        case CBorderExtension::kZero:
            for (int y = 0; y < pad; ++y) {
                std::memset(dst[y], 0, bytes);
                std::memset(dst[h + pad + y], 0, bytes);
            }
            break;
        case CBorderExtension::kWrap:
            if (h < pad) ThrowTooSmall(src, pad);
            // Vertical wrap is refused after the size check, so a too-short source still reports
            // its size.
            ThrowImageFilterError();
        default:
            ThrowUnknownType(type);
        }
    }
    CopyRows(dst, src, 0, pad);
}

}  // namespace

void CBorderExtension::Extend(vigra::BImage& destination, const ByteImageView& source, int pad) const
{
    CheckPadAndSource(source, pad);
    // The doubled pad is computed in ptrdiff_t so that 2 * pad cannot overflow int.
    ResizeIfNeeded(destination, source.width() + 2 * static_cast<std::ptrdiff_t>(pad), source.height());
    ExtendColumns(type, ViewOfAll(destination), source, pad);
}

void CBorderExtension::ExtendInto(ByteImageView destination, const ByteImageView& source, int pad) const
{
    CheckPadAndSource(source, pad);
    // A view cannot be resized, so a wrong size is refused before any pixel is written.
    if (destination.width() != source.width() + 2 * static_cast<std::ptrdiff_t>(pad) ||
        destination.height() != source.height())
        ThrowImageError();
    ExtendColumns(type, destination, source, pad);
}

void CBorderExtension::ExtendVertical(vigra::BImage& destination, const ByteImageView& source, int pad) const
{
    CheckPadAndSource(source, pad);
    ResizeIfNeeded(destination, source.width(), source.height() + 2 * static_cast<std::ptrdiff_t>(pad));
    ExtendRows(type, ViewOfAll(destination), source, pad);
}

void PadImageReflect(vigra::BImage& destination, const vigra::BImage& source, const vigra::Diff2D& before,
                     const vigra::Diff2D& after)
{
    // All checks run before ResizeIfNeeded, so on failure the destination keeps its old size and
    // pixels.
    if (before.x != after.x || before.y != after.y) ThrowImageFilterError();
    if (before.x < 0 || before.y < 0) ThrowImageFilterError();
    if (source.width() <= 0 || source.height() <= 0) ThrowImageFilterError();

    const std::ptrdiff_t width = source.width() + 2 * static_cast<std::ptrdiff_t>(before.x);
    const std::ptrdiff_t height = source.height() + 2 * static_cast<std::ptrdiff_t>(before.y);
    ResizeIfNeeded(destination, width, height);

    const CBorderExtension mirror(CBorderExtension::kMirror);
    // The band covers rows [before.y, before.y + source height) at the full final width. Example:
    // a 4 x 3 source with pads (2, 1) gives an 8 x 5 destination, and the band is rows 1 to 3.
    const ByteImageView band(destination[before.y], width, source.height(), width);
    mirror.ExtendInto(band, ViewOf(source), static_cast<int>(before.x));
    // The vertical step mirrors the rows that are already widened, so the corners come out
    // mirrored in both directions.
    mirror.ExtendVertical(destination, band, static_cast<int>(before.y));
}

}  // namespace Corvane
