#include "imaging/clahe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/border_extension.h"
#include "imaging/exceptions.h"

namespace Corvane {

namespace {

constexpr int kBins = 256;
constexpr int kExcludedBin = 255;  // lookup bin of pixels outside [minGrey, maxGrey]: they keep their value

using Histogram = std::array<std::uint32_t, kBins>;

// Needed before and after the image along one side so that it becomes a multiple of the tile count.
void TilePadding(int size, int tiles, int& before, int& after)
{
    const int extra = size % tiles == 0 ? 0 : (size / tiles + 1) * tiles - size;
    before = extra / 2;
    after = extra - before;
}

// Cumulative mapping of a clipped tile histogram onto [minGrey, maxGrey]; n is the tile's counted pixels.
void MapHistogram(const Histogram& histogram, std::uint32_t n, int minGrey, int maxGrey, std::uint32_t* map)
{
    const double scale = static_cast<double>(maxGrey - minGrey) / n;
    std::uint64_t sum = 0;
    for (int i = 0; i < kBins; ++i) {
        sum += histogram[i];
        const double v = std::min(static_cast<double>(maxGrey), minGrey + static_cast<double>(sum) * scale);
        map[i] = static_cast<std::uint32_t>(std::trunc(v + 1e-12));
    }
}

}  // namespace

void ClipHistogram(std::array<std::uint32_t, 256>& histogram, std::uint32_t clip)
{
    // Signed: upper may fall below 0 when the excess is large against the limit.
    const std::int64_t limit = clip;
    std::int64_t excess = 0;
    for (std::uint32_t count : histogram)
        if (count > limit) excess += count - limit;

    const std::int64_t inc = excess / kBins;
    const std::int64_t upper = limit - inc;
    for (std::uint32_t& bin : histogram) {
        const std::int64_t count = bin;
        if (count > limit) {
            bin = clip;
        } else if (count > upper) {
            excess -= count - upper;
            bin = clip;
        } else {
            excess -= inc;
            bin = static_cast<std::uint32_t>(count + inc);
        }
    }

    // Spread the rest one count at a time, every step-th bin from each start. Only what is left is placed:
    // a pass stops in mid-stride once the excess is used up (its stride, fixed at the pass's start, would
    // reach further and add counts that were never clipped). Give up once a whole pass places nothing
    // (every bin at the limit).
    while (excess > 0) {
        const std::int64_t before = excess;
        for (int start = 0; excess > 0 && start < kBins; ++start) {
            const std::int64_t step = std::max<std::int64_t>(1, kBins / excess);
            for (std::int64_t b = start; excess > 0 && kBins - b >= step; b += step) {
                if (histogram[b] < clip) {
                    ++histogram[b];
                    --excess;
                }
            }
        }
        if (excess >= before) break;
    }
}

std::vector<CClaheRegion> ClaheRegionSpans(int size, int tiles)
{
    std::vector<CClaheRegion> spans;
    if (tiles < 1) return spans;
    const int tile = size / tiles;
    int start = 0;
    for (int i = 0; i <= tiles; ++i) {
        CClaheRegion r{};
        r.start = start;
        if (i == 0) {
            r.length = tile / 2;
            r.before = r.after = 0;
        } else if (i == tiles) {
            r.length = tile - tile / 2;
            r.before = r.after = tiles - 1;
        } else {
            r.length = tile;
            r.before = i - 1;
            r.after = i;
        }
        start += r.length;
        spans.push_back(r);
    }
    return spans;
}

void CClahe::ImageMinMax(const vigra::BImage& image)
{
    int lo = 255;
    int hi = 0;
    for (auto it = image.begin(); it != image.end(); ++it) {
        const int v = *it;
        if (v == 0 || v == 255) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    minGrey = lo;
    maxGrey = hi;
}

void CClahe::Apply(vigra::BImage& image)
{
    if (clipLimit <= 1.0) return;
    if (std::isnan(clipLimit)) ThrowImageFilterError();
    if (tilesX < 2 || tilesX > 18 || tilesY < 2 || tilesY > 16) ThrowImageFilterError();
    const std::ptrdiff_t width = image.width();
    const std::ptrdiff_t height = image.height();
    if (width < 1 || height < 1 || width < tilesX || height < tilesY) ThrowImageFilterError();

    vigra::Diff2D before, after;
    TilePadding(static_cast<int>(width), tilesX, before.x, after.x);
    TilePadding(static_cast<int>(height), tilesY, before.y, after.y);
    if (before.x == 0 && after.x == 0 && before.y == 0 && after.y == 0) {
        Equalise(image);
        return;
    }

    vigra::BImage padded;
    PadImageReflect(padded, image, before, after);  // refuses odd padding before anything changes
    Equalise(padded);
    for (std::ptrdiff_t y = 0; y < height; ++y)
        std::memcpy(image[y], padded[before.y + y] + before.x, static_cast<std::size_t>(width));
}

namespace {

// The tile mappings of one equalisation: tilesX x tilesY mappings of 256 entries, all zero at first.
class CTileMappings {
public:
    CTileMappings(int tilesX, int tilesY)
        : m_tilesX(tilesX), m_maps(static_cast<std::size_t>(tilesX) * tilesY * kBins, 0)
    {
    }
    std::uint32_t* Of(int tx, int ty) { return m_maps.data() + (static_cast<std::size_t>(ty) * m_tilesX + tx) * kBins; }

private:
    int m_tilesX;
    std::vector<std::uint32_t> m_maps;
};

// The clip limit of one tile's histogram: trunc(tile pixels x clipLimit / 256), at least 1. No count in a
// tile exceeds its pixel number, so clamping the limit there changes nothing and keeps the conversion in
// range for huge clip limits.
std::uint32_t TileClipLimit(int tileW, int tileH, double clipLimit)
{
    const std::int64_t tilePixels = static_cast<std::int64_t>(tileW) * tileH;
    const double clipReal = std::min(static_cast<double>(tilePixels), tilePixels * clipLimit / kBins);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::trunc(clipReal)));
}

// The histogram bin of every grey value: (v - minGrey) / binSize inside [minGrey, maxGrey], kExcludedBin
// outside.
void BuildBinLookup(int minGrey, int maxGrey, int (&lut)[kBins])
{
    const int binSize = 1 + (maxGrey - minGrey) / kBins;
    for (int v = 0; v < kBins; ++v)
        lut[v] = (v >= minGrey && v <= maxGrey) ? (v - minGrey) / binSize : kExcludedBin;
}

// Bilinear blend of the four tile mappings around each pixel of one interpolation region. Plain unsigned
// division: for a power-of-two w*h it is the same as the right shift.
void BlendRegion(vigra::BImage& image, const CClaheRegion& rr, const CClaheRegion& cr, const int (&lut)[kBins],
                 CTileMappings& maps)
{
    const std::uint64_t h = static_cast<std::uint64_t>(rr.length);
    const std::uint64_t w = static_cast<std::uint64_t>(cr.length);
    if (w == 0 || h == 0) return;
    const std::uint32_t* lu = maps.Of(cr.before, rr.before);
    const std::uint32_t* ru = maps.Of(cr.after, rr.before);
    const std::uint32_t* lb = maps.Of(cr.before, rr.after);
    const std::uint32_t* rb = maps.Of(cr.after, rr.after);
    const std::uint64_t area = w * h;
    for (std::uint64_t y = 0; y < h; ++y) {
        vigra::UInt8* row = image[rr.start + static_cast<std::ptrdiff_t>(y)] + cr.start;
        for (std::uint64_t x = 0; x < w; ++x) {
            const int b = lut[row[x]];
            if (b == kExcludedBin) continue;
            const std::uint64_t top = lu[b] * (w - x) + ru[b] * x;
            const std::uint64_t bottom = lb[b] * (w - x) + rb[b] * x;
            row[x] = static_cast<vigra::UInt8>((top * (h - y) + bottom * y) / area);
        }
    }
}

}  // namespace

// Equalises an image whose sides are multiples of the tile counts.
void CClahe::Equalise(vigra::BImage& image)
{
    ImageMinMax(image);

    const int width = static_cast<int>(image.width());
    const int height = static_cast<int>(image.height());
    const int tileW = width / tilesX;
    const int tileH = height / tilesY;
    const std::uint32_t clip = TileClipLimit(tileW, tileH, clipLimit);
    int lut[kBins];
    BuildBinLookup(minGrey, maxGrey, lut);

    // One mapping per tile; a tile without counted pixels keeps an all-zero mapping.
    CTileMappings maps(tilesX, tilesY);
    for (int ty = 0; ty < tilesY; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            Histogram histogram{};
            std::uint32_t n = 0;
            for (int y = ty * tileH; y < (ty + 1) * tileH; ++y) {
                const vigra::UInt8* row = image[y] + tx * tileW;
                for (int x = 0; x < tileW; ++x) {
                    const int v = row[x];
                    if (v < minGrey || v > maxGrey) continue;
                    ++histogram[lut[v]];
                    ++n;
                }
            }
            if (n == 0) continue;
            ClipHistogram(histogram, clip);
            MapHistogram(histogram, n, minGrey, maxGrey, maps.Of(tx, ty));
        }
    }

    const std::vector<CClaheRegion> rows = ClaheRegionSpans(height, tilesY);
    const std::vector<CClaheRegion> cols = ClaheRegionSpans(width, tilesX);
    for (const CClaheRegion& rr : rows)
        for (const CClaheRegion& cr : cols) BlendRegion(image, rr, cr, lut, maps);
}

CBlockSize::CBlockSize(int width) : m_width(0) { Set(width); }

void CBlockSize::Set(int width)
{
    if (width <= 0) ThrowImageFilterError();
    m_width = width;
}

namespace {

template <class Pixel>
void SplitColumns(int n, std::vector<vigra::BasicImage<Pixel>>& blocks, const vigra::BasicImage<Pixel>& image)
{
    const std::ptrdiff_t width = image.width();
    const std::ptrdiff_t height = image.height();
    if (n >= width || height <= 0 || width % n != 0) ThrowImageFilterError();
    for (std::ptrdiff_t x0 = 0; x0 < width; x0 += n) {
        vigra::BasicImage<Pixel> block(n, height);
        for (std::ptrdiff_t y = 0; y < height; ++y)
            std::copy(image[y] + x0, image[y] + x0 + n, block[y]);
        blocks.push_back(std::move(block));
    }
}

}  // namespace

void CBlockSize::SplitIntoBlocks(std::vector<vigra::BImage>& blocks, const vigra::BImage& image) const
{
    SplitColumns(m_width, blocks, image);
}

void CBlockSize::SplitIntoBlocks(std::vector<vigra::BasicImage<bool>>& blocks,
                                 const vigra::BasicImage<bool>& image) const
{
    SplitColumns(m_width, blocks, image);
}

}  // namespace Corvane
