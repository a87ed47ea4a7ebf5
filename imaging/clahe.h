// Contrast-limited adaptive histogram equalisation (CLAHE) of 8-bit grey images, the column-block
// splitter and two small pixel functions. The value 0 marks unusable strip pixels, so equalisation
// leaves pixels of value 0 (and 255) untouched and ignores them in its statistics.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vigra/stdimage.hxx>

namespace Corvane {

// Equaliser with tilesX x tilesY tiles and a clip limit relative to a flat histogram.
class CClahe {
public:
    // Stores the settings; they are checked when Apply runs.
    CClahe(int tilesXCount, int tilesYCount, double clip)
        : tilesX(tilesXCount), tilesY(tilesYCount), clipLimit(clip), minGrey(255), maxGrey(0)
    {
    }

    // Equalises the image in place; does nothing when clipLimit <= 1.0 (whatever the tile counts).
    // A side that is not a multiple of its tile count is mirrored out to the next multiple, equalised and
    // cropped back. Raises CImageFilterError, before the image changes, unless 2 <= tilesX <= 18,
    // 2 <= tilesY <= 16 and the image is at least tilesX x tilesY; also when a side needs an odd amount of
    // padding (it cannot be split evenly before and after) or the clip limit is NaN.
    void Apply(vigra::BImage& image);

    // Sets minGrey and maxGrey to the smallest and largest grey value among the pixels other than 0 and
    // 255; 255 and 0 when there is no such pixel.
    void ImageMinMax(const vigra::BImage& image);

    int tilesX;
    int tilesY;
    double clipLimit;
    int minGrey;  // set by Apply
    int maxGrey;  // set by Apply

private:
    void Equalise(vigra::BImage& image);
};

// Clips a tile histogram at clip and spreads the excess over the bins below the limit. The deduction for
// bins just under the limit and the stop rule (a whole pass that places nothing ends the spreading) are
// part of the mapping the templates were made with; any excess left over is dropped. The spreading never
// places more than the excess: it stops as soon as none is left, even within a pass, so the histogram
// never holds more counts than the tile has pixels.
void ClipHistogram(std::array<std::uint32_t, 256>& histogram, std::uint32_t clip);

// One row or column band of the interpolation grid: pixels [start, start + length), interpolated between
// the tiles `before` and `after` (the same tile at the image edges).
struct CClaheRegion {
    int start;
    int length;
    int before;
    int after;
};

// The tiles + 1 interpolation bands along a side of `size` pixels cut into `tiles` tiles of size / tiles:
// half a tile (rounded down) first, then whole tiles, then the rest of a half tile (rounded up).
std::vector<CClaheRegion> ClaheRegionSpans(int size, int tiles);

// Cuts images into column blocks of a fixed width.
class CBlockSize {
public:
    // Raises CImageFilterError unless width > 0.
    explicit CBlockSize(int width);

    // Changes the width; raises CImageFilterError, keeping the old width, unless width > 0.
    void Set(int width);

    int Width() const { return m_width; }

    // Appends to blocks, left to right, copies of columns [i*w, (i+1)*w) of all rows. Raises
    // CImageFilterError, appending nothing, unless w < image width, the height is > 0 and the width is a
    // multiple of w.
    void SplitIntoBlocks(std::vector<vigra::BImage>& blocks, const vigra::BImage& image) const;
    void SplitIntoBlocks(std::vector<vigra::BasicImage<bool>>& blocks, const vigra::BasicImage<bool>& image) const;

private:
    int m_width;
};

// Writes value for every byte greater than threshold and copies the others; returns the end of the output.
// first..last and out may be the same range.
template <class InputIt, class OutputIt>
OutputIt SaturateAbove(InputIt first, InputIt last, OutputIt out, vigra::UInt8 threshold, vigra::UInt8 value)
{
    for (; first != last; ++first, ++out) {
        const vigra::UInt8 v = *first;
        *out = v > threshold ? value : v;
    }
    return out;
}

}  // namespace Corvane
