// Border extension and padding of 8-bit grey images: widen an image by a border on the left and right
// (or top and bottom) and fill it by mirroring, zeros or wrap-around.
#pragma once

#include <vigra/basicimageview.hxx>
#include <vigra/diff2d.hxx>
#include <vigra/stdimage.hxx>

namespace Corvane {

// A strided view on 8-bit pixels (first pixel, width, height, row stride in pixels). It does not own them.
using ByteImageView = vigra::BasicImageView<vigra::UInt8>;

// Read-only view on all pixels of an image.
inline ByteImageView ViewOf(const vigra::BImage& image)
{
    return ByteImageView(image.data(), image.width(), image.height());
}

// Fills a border beyond the image edge by one of four rules. The type is checked when an extension runs.
class CBorderExtension {
public:
    enum Type {
        kMirror = 0,        // ... c2 c1 | c0 c1 c2 ...: the edge pixel is not repeated
        kMirrorRepeat = 1,  // ... c1 c0 | c0 c1 c2 ...: the edge pixel is repeated
        kZero = 2,          // 0 0 | c0 c1 ...
        kWrap = 3,          // ... cw-2 cw-1 | c0 c1 ...: columns are angles, so the edges meet
    };

    // Stores the type as given; an unknown type is refused by the extension itself.
    explicit CBorderExtension(int extensionType) : type(extensionType) {}

    // Horizontal extension: destination becomes (source width + 2*pad) x (source height), holding the
    // source at (pad, 0) and the border columns by the type. The destination is resized (all 0) only when
    // its size differs. The source must not share pixels with the destination.
    // Raises CImageFilterError for pad < 0, an empty source, an unknown type (pad > 0) or, for types 0, 1
    // and 3, a source narrower than pad; vigra::PreconditionViolation when a type-0 mirror would read
    // past the source (pad equal to the width). The destination may be resized and partly written then.
    void Extend(vigra::BImage& destination, const ByteImageView& source, int pad) const;
    void Extend(vigra::BImage& destination, const vigra::BImage& source, int pad) const
    {
        Extend(destination, ViewOf(source), pad);
    }

    // The same into a view of fixed size, which must measure (source width + 2*pad) x (source height):
    // otherwise CImageError, after the pad and empty-source checks; nothing is resized.
    void ExtendInto(ByteImageView destination, const ByteImageView& source, int pad) const;

    // Vertical extension: destination becomes (source width) x (source height + 2*pad), with the source at
    // (0, pad). The source may be the band of rows [pad, pad + height) of the destination itself when the
    // destination already has the final size (PadImageReflect works that way). Type 3 is not supported in
    // this direction: with pad > 0 it raises CImageFilterError. Other failures as for Extend, with rows
    // for columns.
    void ExtendVertical(vigra::BImage& destination, const ByteImageView& source, int pad) const;

    int type;
};

// Mirrors (type 0) the source by before.x columns on the left and right and before.y rows above and below
// into destination, resized to (width + 2*before.x) x (height + 2*before.y) when its size differs.
// before and after must be equal, the pads >= 0 and the source non-empty: otherwise CImageFilterError
// before the destination changes. A pad equal to the source's width or height raises
// vigra::PreconditionViolation (the mirror would leave the source). The source must not be the destination.
void PadImageReflect(vigra::BImage& destination, const vigra::BImage& source, const vigra::Diff2D& before,
                     const vigra::Diff2D& after);

}  // namespace Corvane
