// Binary images as row runs: thresholding, disc dilation and 8-connected labelling that cost in
// proportion to the set runs rather than to the image area. Bright-spot masks are mostly clear, so this
// is where their time goes down. The results equal the image library's discDilation and
// labelImageWithBackground on 0/1 images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

namespace Corvane {

// One run of set pixels [x0, x1) in a row.
struct CRowRun {
    std::int32_t x0;
    std::int32_t x1;
};

// The set pixels of a width x height binary image: the maximal runs of each row, left to right, rows
// top to bottom; row y holds runs[rowBegin[y]] .. runs[rowBegin[y + 1] - 1].
struct CRunImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<CRowRun> runs;
    std::vector<std::size_t> rowBegin;
};

// Scratch memory of the run operations, kept by a caller that repeats them so that their buffers keep
// their capacity between calls.
struct CRunScratch {
    CRunImage set;
    CRunImage dilated;
    std::vector<std::uint32_t> labels;
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint64_t> bits;
};

// Runs of the pixels >= level of a row-major 8-bit image with the given row stride. Raises
// CImageFilterError for a null pointer, a size below 1 x 1 or a stride below the width.
void RunsAtLeast(CRunImage& out, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                 std::ptrdiff_t stride, std::uint8_t level);

// Dilation by the image library's disc of the given radius (half-width round(sqrt(r^2 - (|dy| - 0.5)^2))
// on row dy != 0, r on row 0), clipped to the image. out must not be in. Raises
// vigra::PreconditionViolation for a negative radius, as the image library does.
void DilateRunsByDisc(CRunImage& out, const CRunImage& in, std::int32_t radius);
// The same with the caller's scratch buffer.
void DilateRunsByDisc(CRunImage& out, const CRunImage& in, std::int32_t radius, std::vector<std::uint64_t>& bits);

// 8-connected regions of the runs: labels[i] is the region (1, 2, ...) of run i, regions numbered in
// the raster order of their first pixel. Returns the number of regions.
std::uint32_t LabelRuns8(std::vector<std::uint32_t>& labels, const CRunImage& runs);
// The same with the caller's scratch buffer.
std::uint32_t LabelRuns8(std::vector<std::uint32_t>& labels, const CRunImage& runs, std::vector<std::uint32_t>& parent);

// discDilation of a 0/1 image (any non-zero pixel counts as 1): destination gets the source's size and
// 1 within the disc around a set pixel, else 0. Raises CImageFilterError for an empty source and
// vigra::PreconditionViolation for a negative radius.
void DilateBinaryByDisc(vigra::BImage& destination, const vigra::BImage& binary, std::int32_t radius);

// labelImageWithBackground(binary, labels, 8-neighbourhood, background 0) for a 0/1 image (any
// non-zero pixel counts as 1): labels gets the source's size, 0 on clear pixels and the region number
// elsewhere. Returns the number of regions. Raises CImageFilterError for an empty source.
std::uint32_t LabelBinaryRegions8(vigra::UInt32Image& labels, const vigra::BImage& binary);

}  // namespace Corvane
