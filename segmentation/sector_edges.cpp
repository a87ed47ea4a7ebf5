/*
 * Finds, for each column block (sector) of a polar strip, the row at which an edge lies.
 * FindSectorEdges checks that the grey, edge and validity strips share one non-empty size, splits
 * all three into blocks of sectorWidth columns, and derives one peak threshold from the mean edge
 * strength over the valid pixels. FindSectorEdge then limits each block to the rows from inner to
 * height - reserve, builds a masked row profile of edge strength and smooths it. It looks for one
 * dominant peak, and only when there is a peak does it run the split-contrast test that sets
 * found.
 */
#include "segmentation/sector_edges.h"

#include <algorithm>

#include <vigra/copyimage.hxx>

#include "imaging/clahe.h"
#include "imaging/exceptions.h"
#include "imaging/profile_tests.h"
#include "imaging/round.h"

namespace Corvane {

namespace {

bool SameSize(const vigra::BImage& a, const vigra::BImage& b) { return a.size() == b.size(); }

bool ThreeOfOneSize(const vigra::BImage& a, const vigra::BImage& b, const vigra::BImage& c)
{
    // Checking only a's size is enough once the other two images are known to equal it.
    return a.width() > 0 && a.height() > 0 && SameSize(a, b) && SameSize(a, c);
}

vigra::BImage Rows(const vigra::BImage& image, int from, int to)
{
    vigra::BImage out(image.width(), to - from);
    // Copies rows [from, to) at full width; FindSectorEdge's row-count check keeps this range
    // inside the image when minRows is positive.
    vigra::copyImage(image.upperLeft() + vigra::Diff2D(0, from), image.upperLeft() + vigra::Diff2D(image.width(), to),
                     image.accessor(), out.upperLeft(), out.accessor());
    return out;
}

}  // namespace

CBoundarySearchParams::CBoundarySearchParams(int width, double ratio) : sectorWidth(width), edgeRatio(ratio)
{
    if (width < 0 || !(ratio > 0.0 && ratio < 1.0))
        throw Segmentation::CSegmentationError("invalid sector search parameters");
}

CSegmentationSettings::CSegmentationSettings(int innerRows, int reserveRows) : inner(innerRows), reserve(reserveRows)
{
    if (innerRows < 0 || reserveRows < 0) throw Segmentation::CSegmentationError("negative sector rows");
}

void FindSectorEdges(const CBoundarySearchParams& params, std::vector<bool>& flags, std::vector<int>& radii,
                     const vigra::BImage& strip, const vigra::BImage& edgeStrip, const vigra::BImage& validityStrip,
                     int inner, int reserve)
{
    if (!ThreeOfOneSize(strip, edgeStrip, validityStrip))
        throw Segmentation::CSegmentationError("sector strips differ in size or are empty");

    const CBlockSize blockSize(params.sectorWidth);
    std::vector<vigra::BImage> stripBlocks, edgeBlocks, validityBlocks;
    blockSize.SplitIntoBlocks(stripBlocks, strip);
    blockSize.SplitIntoBlocks(edgeBlocks, edgeStrip);
    blockSize.SplitIntoBlocks(validityBlocks, validityStrip);

    CSegmentationSettings settings(inner, reserve);
    // Only the shared histogram base is assigned, so every sector uses the caller's histogram,
    // peak and split settings while inner, reserve and minRows keep their constructed values.
    static_cast<CSectorHistogramParams&>(settings) = params;

    double sum = 0.0;
    long valid = 0;
    auto e = edgeStrip.begin();
    // Both iterators walk same-sized images in the same order, so *e is the edge strength of the
    // pixel that *v marks.
    for (auto v = validityStrip.begin(); v != validityStrip.end(); ++v, ++e)
        if (*v != 0) {
            sum += *e;
            ++valid;
        }
    // The outputs are cleared first, so they never mix with an earlier call's results, even on the
    // early return below.
    flags.clear();
    radii.clear();
    if (valid == 0) {
        // No usable pixel: the mean edge strength is undefined and no sector can hold an edge.
        flags.assign(stripBlocks.size(), false);
        radii.assign(stripBlocks.size(), inner);
        return;
    }
    // Example: a mean edge strength of 20 with sectorWidth 8 and edgeRatio 0.42 gives Round(67.2)
    // = 67 as the least peak a sector's profile must reach.
    const double minPeak = Round(sum / static_cast<double>(valid) * params.sectorWidth * params.edgeRatio);

    for (std::size_t i = 0; i < stripBlocks.size(); ++i) {
        bool found = false;
        int radius = 0;
        // Note the argument order: FindSectorEdge takes the validity block before the edge block.
        FindSectorEdge(settings, found, radius, stripBlocks[i], validityBlocks[i], edgeBlocks[i], minPeak);
        flags.push_back(found);
        radii.push_back(radius);
    }
}

void FindSectorEdge(const CSegmentationSettings& settings, bool& found, int& radius, const vigra::BImage& strip,
                    const vigra::BImage& validity, const vigra::BImage& edge, double minPeak)
{
    if (!ThreeOfOneSize(strip, validity, edge))
        throw Segmentation::CSegmentationError("sector blocks differ in size or are empty");
    const int h = strip.height();
    // Example: height 40 with inner 10 and reserve 5 leaves 25 rows, enough for minRows 5.
    if (h - settings.reserve - settings.inner < settings.minRows)
        throw Segmentation::CSegmentationError("too few rows in the sector");

    // found is reset before any work, so it stays false on every path that finds no peak.
    found = false;
    const vigra::BImage edgeRows = Rows(edge, settings.inner, h - settings.reserve);
    const vigra::BImage validRows = Rows(validity, settings.inner, h - settings.reserve);

    std::vector<double> profile;
    const CHistogramFilterParams histogram(settings.minBinWidth, settings.maxBinWidth, settings.targetBins,
                                           settings.minPeakFraction);
    histogram.CheckedMaskedFilter(profile, validRows, edgeRows);
    CBoxKernel(settings.kernelLength).CheckedConvolve1D(profile, profile);

    bool isPeak = false;
    std::int32_t peak = 0;
    CPeakRunParams(settings.peakRatio, settings.maxDistance).CheckedProfilePeakTest(isPeak, peak, profile, minPeak);
    // radius is written from the peak row even when isPeak is false, so callers must check found
    // before using it.
    radius = settings.inner + peak;
    if (isPeak)
        CSegmentationRange(settings.gap, settings.bandHeight, settings.minPercent)
            .CheckedSplitStatistics(found, radius, strip, validity);
}

}  // namespace Corvane
