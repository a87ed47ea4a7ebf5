/*
 * Tests for the edge-detection steps: the median filter, the gradient magnitude and vertical
 * derivative, non-maximum suppression, and edge thresholding with dilation and region-size
 * selection. Each step is checked on small hand-built images and against brute-force versions
 * written here. Those versions share the border rule the filters are expected to keep: columns
 * wrap and rows mirror without repeating the edge row. Images are turned into nested int rows so
 * whole results compare and print at once. The last test runs median, gradient and suppression in
 * turn on a drawn disc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <vigra/error.hxx>

#include "imaging/derivative.h"
#include "imaging/edge_regions.h"
#include "imaging/exceptions.h"
#include "imaging/median_filter.h"
#include "imaging/non_maximum.h"
#include "testsupport/image_builders.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace EdgeFiltersTests {

using namespace Corvane;
using testsupport::ImageFromRows;
using ImageFilter::CImageFilterError;

namespace {

using Rows = std::vector<std::vector<int>>;

// Copies the image into rows indexed [y][x], while the image itself is indexed (x, y). EXPECT_EQ
// can then compare whole images and print them on failure.
Rows RowsOf(const vigra::BImage& image)
{
    Rows rows(static_cast<std::size_t>(image.height()), std::vector<int>(static_cast<std::size_t>(image.width())));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) rows[y][x] = image(x, y);
    return rows;
}

// A fixed seed makes each case reproducible. Greys are uniform over 0..255.
vigra::BImage RandomImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    vigra::BImage image(width, height);
    for (auto& p : image) p = static_cast<vigra::UInt8>(grey(random));
    return image;
}

// Straightforward median with the strip border rule, to hold the running-histogram filter against.
vigra::BImage ReferenceMedian(const vigra::BImage& source, int windowRows, int windowColumns)
{
    const int w = source.width(), h = source.height();
    vigra::BImage out(w, h);
    std::vector<int> window;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            window.clear();
            // The window reaches half its size each way; for 3 rows, dy runs -1..1. The window
            // size is odd, so it is centred exactly.
            for (int dy = -windowRows / 2; dy <= windowRows / 2; ++dy)
                for (int dx = -windowColumns / 2; dx <= windowColumns / 2; ++dx) {
                    int sy = y + dy;
                    // Mirrors about row 0 without repeating it, so row -1 reads row 1.
                    if (sy < 0) sy = -sy;
                    // Mirrors about the last row, so row h reads row h - 2.
                    if (sy >= h) sy = 2 * (h - 1) - sy;
                    // Adding w keeps the modulo non-negative, so column -1 reads column w - 1.
                    const int sx = (x + dx + w) % w;
                    window.push_back(source(sx, sy));
                }
            // Both window sides are odd, so the count is odd and index size / 2 is the exact
            // median. For 9 values that is the fifth smallest, at index 4.
            std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
            out(x, y) = static_cast<vigra::UInt8>(window[window.size() / 2]);
        }
    return out;
}

// Counts pixels equal to 1, the foreground value the edge-region outputs are checked for.
int CountOnes(const vigra::BImage& image) { return static_cast<int>(std::count(image.begin(), image.end(), 1)); }

// Greys drawn from only `levels` values: long runs of ties, where rank filters and "first maximum"
// rules go wrong most easily.
vigra::BImage FewValuedImage(int width, int height, int levels, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, levels - 1);
    vigra::BImage image(width, height);
    // Spreads the levels evenly over 0..255, so 3 levels give 0, 127 and 255. The max(1, ...)
    // keeps a single level from dividing by zero.
    for (auto& p : image) p = static_cast<vigra::UInt8>(pick(random) * 255 / std::max(1, levels - 1));
    return image;
}

// The gradient magnitude written out directly: the 3 x 3 weights as derived for the filter, a
// padded copy by the strip border rule, every magnitude stored, then scaled by the largest.
vigra::BImage ReferenceGradient(const vigra::BImage& source)
{
    const double s = std::sqrt(3.0);
    const double e1 = std::exp(-2.0 * (s - 3.0) * (s - 3.0) / 36.734693877551024);
    const double e2 = std::exp(-((2.0 - s) + (s + 2.0)) / 6.122448979591837);
    const double e3 = std::exp(-2.0 * (s + 3.0) * (s + 3.0) / 36.734693877551024);
    // wc weights the diagonal neighbours and we the direct ones, as the sums below use them. k
    // scales both derivatives.
    const double wc = (e2 + e1) * (3.0 - s) + (e3 + e2) * (s + 3.0);
    const double we = 2.0 * ((3.0 - s) * (e3 + e2) + (e2 + e1) * (s + 3.0));
    const double k = -0.025465151515151514;
    const int w = source.width(), h = source.height();
    const auto at = [&](int x, int y) -> double {
        x = (x + w) % w;
        // Mirrors rows as the median reference does: y = -1 reads row 1 and y = h reads row h - 2.
        y = y < 0 ? 1 : y >= h ? h - 2 : y;
        return source(x, y);
    };
    std::vector<double> magnitude;
    double largest = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Vertical derivative: the row above minus the row below, each weighted wc, we, wc
            // across x - 1, x, x + 1. The horizontal one below is the right column minus the left
            // column.
            const double vertical = k * ((wc * at(x - 1, y - 1) + we * at(x, y - 1) + wc * at(x + 1, y - 1)) -
                                         (wc * at(x - 1, y + 1) + we * at(x, y + 1) + wc * at(x + 1, y + 1)));
            const double horizontal = k * ((wc * at(x + 1, y - 1) + we * at(x + 1, y) + wc * at(x + 1, y + 1)) -
                                           (wc * at(x - 1, y - 1) + we * at(x - 1, y) + wc * at(x - 1, y + 1)));
            // All magnitudes are kept before any byte is written, because the scale depends on the
            // largest over the whole image.
            magnitude.push_back(std::sqrt(horizontal * horizontal + vertical * vertical));
            largest = std::max(largest, magnitude.back());
        }
    vigra::BImage out(w, h);
    auto it = out.begin();
    for (const double m : magnitude)
        *it++ = largest > 0.0 ? static_cast<vigra::UInt8>(std::clamp(std::min(255.0, m * 255.0 / largest + 0.5), 0.0, 255.0))
                              : 0;
    return out;
}

// Suppression along rows and columns by the line function, combined by the larger value.
vigra::BImage ReferenceSuppression(const vigra::BImage& source, int radius)
{
    const int w = source.width(), h = source.height();
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w * h)), columns(rows.size());
    // 'H' suppresses along each row and 'V' along each column, each into its own flat buffer.
    SuppressNonMaximaLines(source.data(), w, h, rows.data(), 'H', radius);
    SuppressNonMaximaLines(source.data(), w, h, columns.data(), 'V', radius);
    vigra::BImage out(w, h);
    // Suppressed pixels are 0, so the larger value keeps a pixel that survives in either
    // direction. The flat index matches out.begin() because both walk the image row by row.
    for (std::size_t i = 0; i < rows.size(); ++i) out.begin()[i] = std::max(rows[i], columns[i]);
    return out;
}

}  // namespace

// ---- Median ------------------------------------------------------------------------------------

TEST(MedianFilter, WindowSizesMustBeOddAndPositive)
{
    // Even sizes, zero and negatives must throw. 1 x 1 and unequal odd sides such as 3 x 9 are
    // accepted.
    const struct { int rows, columns; bool valid; } cases[] = {
        {3, 4, false}, {4, 3, false}, {0, 1, false}, {-1, 3, false}, {3, -3, false}, {1, 1, true}, {3, 9, true},
    };
    for (const auto& c : cases) {
        if (c.valid)
            EXPECT_NO_THROW(CMedianFilter(c.rows, c.columns));
        else
            EXPECT_THROW(CMedianFilter(c.rows, c.columns), CImageFilterError) << c.rows << " x " << c.columns;
    }
}

TEST(MedianFilter, ColumnsWrapAndRowsMirror)
{
    // At the left end a wrapped window sees 8 (mirroring would see 1, repeating the edge 9); at the
    // top a mirrored window sees 1 (wrapping would see 8, repeating the edge 9).
    const struct { const char* name; Rows image; int rows, columns; Rows expected; } cases[] = {
        {"row, wrapped", {{9, 1, 1, 1, 8}}, 1, 3, {{8, 1, 1, 1, 8}}},
        {"column, mirrored", {{9}, {1}, {1}, {1}, {8}}, 3, 1, {{1}, {1}, {1}, {1}, {1}}},
        {"1 x 1 copies", {{5, 0, 255}, {7, 7, 1}}, 1, 1, {{5, 0, 255}, {7, 7, 1}}},
        {"window as large as the image", {{9, 1, 1}, {1, 8, 1}, {1, 1, 7}}, 3, 3,
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
    };
    // In the full-image case, corner (0, 0) reads rows 1, 0, 1 and every column. Six of its nine
    // values are 1, so the median is 1.
    for (const auto& c : cases) {
        vigra::BImage out;
        CMedianFilter(c.rows, c.columns).Apply(out, ImageFromRows(c.image));
        EXPECT_EQ(RowsOf(out), c.expected) << c.name;
    }
}

TEST(MedianFilter, LevelSearchFindsTheMedianFromBelowAndAbove)
{
    // Every 1 x 9 window of a 9-wide row is the whole row; the level comes from 0 to the mixed row,
    // then from 255 back down to it.
    const std::vector<int> mixed = {1, 9, 1, 5, 9, 1, 9, 1, 9};  // 1 x 4, 5 x 1, 9 x 4
    const vigra::BImage image = ImageFromRows({std::vector<int>(9, 0), mixed, std::vector<int>(9, 255), mixed});
    vigra::BImage out;
    // A 1 x 9 window on a 9-wide row wraps to cover the whole row at every x, so each output row
    // is constant.
    CMedianFilter(1, 9).Apply(out, image);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(out(x, 0), 0);
        // Sorted, the mixed row is 1, 1, 1, 1, 5, 9, 9, 9, 9, and the fifth value is 5.
        EXPECT_EQ(out(x, 1), 5);
        EXPECT_EQ(out(x, 2), 255);
        EXPECT_EQ(out(x, 3), 5);
    }
}

TEST(MedianFilter, MatchesReferenceOnRandomImages)
{
    // Square windows of 3, 5 and 7 go sixteen pixels at a time: widths below, at and just past
    // multiples of 16, and images as small as the window.
    const struct { int rows, columns, width, height; } cases[] = {
        {3, 9, 64, 24}, {9, 7, 40, 30}, {13, 13, 45, 33}, {17, 17, 50, 40}, {3, 3, 3, 3}, {5, 7, 7, 5}, {1, 5, 11, 4},
        {3, 3, 37, 9},  {5, 5, 5, 5},   {5, 5, 16, 11},   {5, 5, 33, 20},   {7, 7, 7, 7}, {7, 7, 15, 8}, {7, 7, 17, 30},
        {7, 7, 100, 41},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        // The seed advances per case, so every image differs but reruns identically.
        const vigra::BImage source = RandomImage(c.width, c.height, seed++);
        // out starts as 1 x 1, so Apply must resize it to the source. The ASSERT stops before
        // comparing rows of different sizes.
        vigra::BImage out(1, 1);
        CMedianFilter(c.rows, c.columns).Apply(out, source);
        ASSERT_EQ(out.width(), c.width);
        EXPECT_EQ(RowsOf(out), RowsOf(ReferenceMedian(source, c.rows, c.columns)))
            << c.rows << " x " << c.columns << " on " << c.width << " x " << c.height;
    }
}

TEST(MedianFilter, MatchesReferenceWithManyTies)
{
    unsigned seed = 50;
    for (const int side : {3, 5, 7})
        for (const int levels : {2, 3})
            for (const int width : {side, 23, 48}) {
                const vigra::BImage source = FewValuedImage(width, 19, levels, seed++);
                vigra::BImage out;
                CMedianFilter(side, side).Apply(out, source);
                EXPECT_EQ(RowsOf(out), RowsOf(ReferenceMedian(source, side, side)))
                    << side << " x " << side << ", " << levels << " values, width " << width;
                // Passing one image as both source and output must give the same bytes as writing
                // to a separate image.
                vigra::BImage inPlace = source;
                CMedianFilter(side, side).Apply(inPlace, inPlace);
                EXPECT_EQ(RowsOf(inPlace), RowsOf(out)) << "in place, " << side << " x " << side;
            }
}

TEST(MedianFilter, InPlaceAndSmallImages)
{
    vigra::BImage image = RandomImage(20, 12, 99);
    // The reference is taken before the in-place call overwrites the image.
    const vigra::BImage expected = ReferenceMedian(image, 3, 5);
    CMedianFilter(3, 5).Apply(image, image);
    EXPECT_EQ(RowsOf(image), RowsOf(expected));

    // Two rows are fewer than a 3-row window, and 8 columns are fewer than a 9-column one.
    const vigra::BImage small(8, 2, vigra::UInt8(3));
    vigra::BImage out(4, 4, vigra::UInt8(7));
    EXPECT_THROW(CMedianFilter(3, 3).Apply(out, small), CImageFilterError);  // fewer rows than the window
    EXPECT_THROW(CMedianFilter(1, 9).Apply(out, small), CImageFilterError);  // fewer columns
    EXPECT_THROW(CMedianFilter(1, 1).Apply(out, vigra::BImage()), CImageFilterError);
    // A throwing Apply leaves the output's size and bytes as they were.
    EXPECT_EQ(out.width(), 4);
    EXPECT_EQ(out(0, 0), 7);

    std::vector<std::uint8_t> pixels(16, 1);
    // The raw-pointer entry rejects a null source, an even window side and a zero dimension.
    EXPECT_THROW(MedianFilterReflect(nullptr, 4, 4, pixels.data(), 3, 3), CImageFilterError);
    EXPECT_THROW(MedianFilterReflect(pixels.data(), 4, 4, pixels.data(), 2, 3), CImageFilterError);
    EXPECT_THROW(MedianFilterReflect(pixels.data(), 4, 0, pixels.data(), 1, 1), CImageFilterError);
}

// ---- Derivatives -------------------------------------------------------------------------------

TEST(Gradient, StepsShowTheMixedBorder)
{
    // The step lies between columns 3 and 4. Both sides of it score the largest response, so both
    // become 255.
    const Rows verticalStep(4, {0, 0, 0, 0, 100, 100, 100, 100});
    // Columns wrap: the first and last columns also see the step.
    const Rows verticalExpected(4, {255, 0, 0, 255, 255, 0, 0, 255});
    Rows horizontalStep, horizontalExpected;
    for (int y = 0; y < 6; ++y) {
        horizontalStep.push_back(std::vector<int>(5, y < 3 ? 0 : 100));
        // Rows mirror: the first and last rows see no step.
        horizontalExpected.push_back(std::vector<int>(5, y == 2 || y == 3 ? 255 : 0));
    }
    // One bright pixel: edge neighbours at the top, corners at sqrt(2) wc / we of it.
    const Rows spot = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 90, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    // The centre gets 0 because the pixels above and below it are equal, and so are those left and
    // right. Direct neighbours take the we-weighted response, the largest, so they become 255.
    const Rows spotExpected = {{0, 0, 0, 0, 0}, {0, 131, 255, 131, 0}, {0, 255, 0, 255, 0}, {0, 131, 255, 131, 0}, {0, 0, 0, 0, 0}};

    const struct { const char* name; Rows image, expected; } cases[] = {
        {"vertical step", verticalStep, verticalExpected},
        {"horizontal step", horizontalStep, horizontalExpected},
        {"spot", spot, spotExpected},
        {"flat", Rows(3, {77, 77, 77}), Rows(3, {0, 0, 0})},
    };
    for (const auto& c : cases) {
        const vigra::BImage source = ImageFromRows(c.image);
        // Prefilling with 9 shows any pixel the call fails to write. The flat case proves zeros
        // are written.
        vigra::BImage out(source.width(), source.height(), vigra::UInt8(9));
        GradientMagnitudeChecked(out, source);
        EXPECT_EQ(RowsOf(out), c.expected) << c.name;
    }
}

TEST(Gradient, SameBytesAsTheDirectComputation)
{
    // Any difference in the order of the sums or in the scaling shows as a byte off by one somewhere.
    const struct { int width, height; unsigned seed; } cases[] = {
        {3, 3, 1}, {4, 3, 2}, {3, 7, 3}, {17, 5, 4}, {64, 48, 5}, {101, 37, 6},
    };
    // One scratch vector, with an arbitrary starting size and contents, is reused across every
    // image size. The results must not depend on what it held before.
    std::vector<double> scratch(5, -1.0);
    for (const auto& c : cases) {
        const vigra::BImage source = RandomImage(c.width, c.height, c.seed);
        const vigra::BImage expected = ReferenceGradient(source);
        vigra::BImage out(c.width, c.height);
        GradientMagnitudeChecked(out, source);
        EXPECT_EQ(RowsOf(out), RowsOf(expected)) << c.width << " x " << c.height;
        vigra::BImage reused(c.width, c.height);
        GradientMagnitudeChecked(reused, source, scratch);
        EXPECT_EQ(RowsOf(reused), RowsOf(expected)) << c.width << " x " << c.height << " with scratch";
        vigra::BImage inPlace = source;
        GradientMagnitudeChecked(inPlace, inPlace, scratch);
        EXPECT_EQ(RowsOf(inPlace), RowsOf(expected)) << c.width << " x " << c.height << " in place";
    }
}

TEST(Gradient, RefusesMismatchedAndTooSmallImages)
{
    const vigra::BImage source(5, 5, vigra::UInt8(1));
    // The output is one row shorter than the source. The failed calls below must leave its bytes
    // untouched.
    vigra::BImage wrong(5, 4, vigra::UInt8(9));
    EXPECT_THROW(GradientMagnitudeChecked(wrong, source), CImageFilterError);
    EXPECT_THROW(DerivativeResponseToBytes(wrong, source), CImageFilterError);
    EXPECT_EQ(wrong(0, 0), 9);
    // Two rows are too few for either filter to accept.
    vigra::BImage thin(5, 2), thinOut(5, 2);
    EXPECT_THROW(GradientMagnitudeChecked(thinOut, thin), CImageFilterError);
    EXPECT_THROW(DerivativeResponseToBytes(thinOut, thin), CImageFilterError);
    vigra::BImage empty, emptyOut;
    EXPECT_THROW(GradientMagnitudeChecked(emptyOut, empty), CImageFilterError);
    std::vector<std::uint8_t> pixels(9);
    // A null final pointer must throw rather than be written through.
    EXPECT_THROW(GradientMagnitude8(pixels.data(), 3, 3, nullptr), CImageFilterError);
}

TEST(VerticalDerivative, StretchesAbsoluteResponse)
{
    // Row responses are proportional to |row below - row above|: 0 (mirrored), 30, 50, 70, 0 (mirrored).
    Rows ramp;
    for (int v : {0, 10, 30, 60, 100}) ramp.push_back(std::vector<int>(3, v));
    // The responses are stretched so the largest becomes 255. 70 gives 255, 30 gives 30 * 255 / 70
    // = 109.3, so 109, and 50 gives 182.1, so 182.
    const struct { const char* name; Rows image, expected; } cases[] = {
        {"ramp", ramp, {{0, 0, 0}, {109, 109, 109}, {182, 182, 182}, {255, 255, 255}, {0, 0, 0}}},
        {"vertical step has no vertical response", Rows(3, {0, 0, 100, 100}), Rows(3, {0, 0, 0, 0})},
        {"flat", Rows(3, {40, 40, 40}), Rows(3, {0, 0, 0})},
    };
    for (const auto& c : cases) {
        const vigra::BImage source = ImageFromRows(c.image);
        vigra::BImage out(source.width(), source.height(), vigra::UInt8(9));
        DerivativeResponseToBytes(out, source);
        EXPECT_EQ(RowsOf(out), c.expected) << c.name;
    }
}

// ---- Non-maximum suppression -------------------------------------------------------------------

TEST(NonMaximum, FirstMaximumOfTheWindowSurvives)
{
    // A pixel survives only if it is the first maximum of its window i - r .. i + r, clipped to
    // the line. In 5, 5, 5, 5, 5 with r = 2, index 3's window starts at 1, so it loses to index 1.
    // Radius 0 keeps everything. In 4, 0, 0, 0, 4, the last 4 survives at r = 3 but not at r = 4,
    // where its window reaches index 0.
    const struct { std::vector<int> line; int radius; std::vector<int> expected; } cases[] = {
        {{3, 7, 7, 2}, 1, {0, 7, 0, 0}},
        {{5, 5, 5, 5, 5}, 2, {5, 0, 0, 0, 0}},
        {{1, 2, 3, 2, 1}, 1, {0, 0, 3, 0, 0}},
        {{1, 2, 3, 2, 1}, 0, {1, 2, 3, 2, 1}},
        {{4, 0, 0, 0, 4}, 3, {4, 0, 0, 0, 4}},
        {{4, 0, 0, 0, 4}, 4, {4, 0, 0, 0, 0}},
        {{6}, 4, {6}},
    };
    // Each line runs once as a row ('H', width n, height 1) and once as a column ('V', width 1,
    // height n), with the same expected result.
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.line.size());
        const vigra::BImage row = ImageFromRows({c.line});
        vigra::BImage column(1, n);
        for (int i = 0; i < n; ++i) column(0, i) = static_cast<vigra::UInt8>(c.line[i]);

        std::vector<std::uint8_t> alongRow(n), alongColumn(n);
        SuppressNonMaximaLines(row.data(), n, 1, alongRow.data(), 'H', c.radius);
        SuppressNonMaximaLines(column.data(), 1, n, alongColumn.data(), 'V', c.radius);
        EXPECT_EQ(std::vector<int>(alongRow.begin(), alongRow.end()), c.expected) << "row, radius " << c.radius;
        EXPECT_EQ(std::vector<int>(alongColumn.begin(), alongColumn.end()), c.expected) << "column, radius " << c.radius;
    }
}

TEST(NonMaximum, CheckedKeepsTheLargerOfRowsAndColumns)
{
    // The centre 3 loses along its row to 5 but wins its column 2, 3, 2. The larger of the two
    // results keeps it.
    vigra::BImage image = ImageFromRows({{1, 2, 1}, {5, 3, 4}, {1, 2, 1}});
    const Rows expected = {{0, 2, 0}, {5, 3, 4}, {0, 2, 0}};
    vigra::BImage out;
    CNonMaximumSuppression(1).SuppressNonMaximaChecked(out, image);
    EXPECT_EQ(RowsOf(out), expected);
    CNonMaximumSuppression(1).SuppressNonMaximaChecked(image, image);
    EXPECT_EQ(RowsOf(image), expected);
}

TEST(NonMaximum, CheckedEqualsTheLineSuppressions)
{
    // Random and tie-heavy images, radii from 0 to beyond the image, windows clipped at every border.
    unsigned seed = 70;
    // A radius of 60 exceeds every size used, so each window spans the whole line.
    for (const int radius : {0, 1, 2, 4, 7, 60})
        for (const auto& size : {std::pair<int, int>{1, 1}, {5, 3}, {17, 9}, {40, 33}, {3, 50}})
            for (const bool ties : {false, true}) {
                const vigra::BImage source = ties ? FewValuedImage(size.first, size.second, 3, seed++)
                                                  : RandomImage(size.first, size.second, seed++);
                const vigra::BImage expected = ReferenceSuppression(source, radius);
                vigra::BImage out;
                CNonMaximumSuppression(radius).SuppressNonMaximaChecked(out, source);
                EXPECT_EQ(RowsOf(out), RowsOf(expected))
                    << size.first << " x " << size.second << ", radius " << radius << (ties ? ", ties" : "");
                vigra::BImage inPlace = source;
                CNonMaximumSuppression(radius).SuppressNonMaximaChecked(inPlace, inPlace);
                EXPECT_EQ(RowsOf(inPlace), RowsOf(expected)) << "in place";
            }
}

TEST(NonMaximum, OtherDirectionsAndBadArguments)
{
    const std::vector<std::uint8_t> source = {3, 7, 7, 2};
    std::vector<std::uint8_t> out = {9, 9, 9, 9};
    // 'X' is neither 'H' nor 'V'. The call neither throws nor writes.
    SuppressNonMaximaLines(source.data(), 4, 1, out.data(), 'X', 1);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9, 9, 9}));
    // Each call must throw: a negative radius, a zero width and a null source.
    EXPECT_THROW(SuppressNonMaximaLines(source.data(), 4, 1, out.data(), 'H', -1), CImageFilterError);
    EXPECT_THROW(SuppressNonMaximaLines(source.data(), 0, 1, out.data(), 'H', 1), CImageFilterError);
    EXPECT_THROW(SuppressNonMaximaLines(nullptr, 4, 1, out.data(), 'H', 1), CImageFilterError);
    vigra::BImage dst;
    // The checked member rejects a negative radius and an empty image.
    EXPECT_THROW(CNonMaximumSuppression(-1).SuppressNonMaximaChecked(dst, vigra::BImage(3, 3)), CImageFilterError);
    EXPECT_THROW(CNonMaximumSuppression(4).SuppressNonMaximaChecked(dst, vigra::BImage()), CImageFilterError);
}

// ---- Edge keeping and region selection ---------------------------------------------------------

TEST(EdgeRegions, ThresholdIsRoundedFractionOfMaximum)
{
    // The threshold is the image maximum times the ratio, rounded and clamped to 0..255. 201 * 0.5
    // = 100.5 rounds up to 101, 255 * 2 = 510 clamps to 255, and a negative ratio gives 0.
    const struct { int maximum; double ratio; int threshold; } cases[] = {
        {201, 0.5, 101}, {200, 0.5, 100}, {255, 0.7, 179}, {255, 2.0, 255}, {100, -1.0, 0}, {0, 0.8, 0},
    };
    for (const auto& c : cases) {
        vigra::BImage image(4, 3, vigra::UInt8(0));
        image(2, 1) = static_cast<vigra::UInt8>(c.maximum);
        EXPECT_EQ(CEdgeThresholdParams(c.ratio, 100, 0).ThresholdFromMax(image), c.threshold)
            << c.maximum << " * " << c.ratio;
    }
    // A NaN ratio and an empty image both throw.
    EXPECT_THROW(CEdgeThresholdParams(std::nan(""), 100, 0).ThresholdFromMax(vigra::BImage(2, 2)), CImageFilterError);
    EXPECT_THROW(CEdgeThresholdParams(0.5, 100, 0).ThresholdFromMax(vigra::BImage()), CImageFilterError);
}

TEST(EdgeRegions, DilationUsesTheImageLibraryDisc)
{
    // One bright pixel grows to 1, 9 (a 3 x 3 square) and 21 pixels.
    vigra::BImage image(11, 11, vigra::UInt8(0));
    image(5, 5) = 200;
    // Radius 2 gives 21, the 5 x 5 square without its four corners.
    const struct { int radius, pixels; } cases[] = {{0, 1}, {1, 9}, {2, 21}};
    for (const auto& c : cases) {
        vigra::BImage out;
        CEdgeThresholdParams(0.5, 1000, c.radius).KeepEdgeRegions(out, image, 100);
        EXPECT_EQ(CountOnes(out), c.pixels) << "radius " << c.radius;
    }
    vigra::BImage out;
    // A negative radius comes out as vigra's precondition exception, not as CImageFilterError.
    EXPECT_THROW(CEdgeThresholdParams(0.5, 1000, -1).KeepEdgeRegions(out, image, 100), vigra::PreconditionViolation);
}

TEST(EdgeRegions, RegionSizeBoundsAreExclusive)
{
    // A 3 x 3 blob (9 pixels), two 2 x 2 blocks touching at a corner (one 8-connected region of 8),
    // and a 3-pixel bar.
    const vigra::BImage binary = ImageFromRows({
        {1, 1, 1, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 0, 1, 1, 0, 0, 0},
        {1, 1, 1, 0, 1, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 1, 1, 0},
        {0, 0, 0, 0, 0, 0, 1, 1, 0},
        {7, 7, 7, 0, 0, 0, 0, 0, 0},
    });
    // The size bounds are exclusive: a region stays only if range.x < size < range.y. {0, 9} drops
    // the 9-pixel blob, and {3, 8} drops both the 3-pixel bar and the 8-pixel region. The bar of
    // 7s counts as foreground and is written as 1.
    const struct { Point2i range; int kept; } cases[] = {
        {{0, 10}, 9 + 8 + 3}, {{0, 9}, 8 + 3}, {{0, 8}, 3}, {{8, 100}, 9}, {{7, 100}, 9 + 8}, {{3, 8}, 0},
    };
    for (const auto& c : cases) {
        // The output starts 2 x 2 and filled with 5, so the checks below prove it was resized and
        // each pixel rewritten as 0 or 1.
        vigra::BImage out(2, 2, vigra::UInt8(5));
        SelectLabelledRegions(c.range, out, binary);
        ASSERT_EQ(out.width(), binary.width());
        EXPECT_EQ(CountOnes(out), c.kept) << c.range.x << ".." << c.range.y;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), binary.width() * binary.height() - c.kept);
    }
    vigra::BImage out;
    // An all-zero image has no regions, so nothing is kept.
    SelectLabelledRegions(Point2i{0, 10}, out, vigra::BImage(3, 3, vigra::UInt8(0)));
    EXPECT_EQ(CountOnes(out), 0);
    EXPECT_THROW(SelectLabelledRegions(Point2i{0, 10}, out, vigra::BImage()), CImageFilterError);
}

TEST(EdgeRegions, KeepsSmallBrightSpotsOnly)
{
    // A bright 6 x 6 patch (dilated to 64 pixels) and one bright pixel (dilated to 9), with a grey
    // level just under the threshold that stays out.
    vigra::BImage image(20, 16, vigra::UInt8(10));
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) image(x, y) = 250;
    // A pixel equal to the threshold is kept. The 199 one stays out, as does the background of 10.
    image(15, 12) = 200;  // Round(250 * 0.8) = 200: at the threshold
    image(15, 3) = 199;
    vigra::BImage out(20, 16);
    CEdgeThresholdParams(0.8, 20, 1).ThresholdEdgesChecked(out, image);
    // The 6 x 6 patch grows by one on each side to 8 x 8 = 64 pixels. That is not under the bound
    // of 20, so only the 3 x 3 around the single pixel remains.
    EXPECT_EQ(CountOnes(out), 9);
    for (int y = 11; y <= 13; ++y)
        for (int x = 14; x <= 16; ++x) EXPECT_EQ(out(x, y), 1) << x << "," << y;

    // A bound of 100 admits the 64-pixel region as well.
    CEdgeThresholdParams(0.8, 100, 1).ThresholdEdgesChecked(out, image);
    EXPECT_EQ(CountOnes(out), 64 + 9);

    vigra::BImage wrong(20, 15, vigra::UInt8(3));
    // An output one row short of the source throws and keeps its bytes.
    EXPECT_THROW(CEdgeThresholdParams(0.8, 20, 1).ThresholdEdgesChecked(wrong, image), CImageFilterError);
    EXPECT_EQ(wrong(0, 0), 3);
    vigra::BImage empty;
    EXPECT_THROW(CEdgeThresholdParams(0.8, 20, 1).ThresholdEdgesChecked(empty, vigra::BImage()), CImageFilterError);
}

// ---- The chain on a disc ----------------------------------------------------------------------

TEST(EdgeChain, DiscGivesOneThinRing)
{
    // A dark disc of radius 20 on a bright ground: median, gradient and suppression leave strong
    // responses only on the boundary.
    const int size = 80;
    // Centring at 39.5 puts the disc between pixels, symmetric on the 80 x 80 grid.
    const double centre = 39.5, radius = 20.0;
    vigra::BImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image(x, y) = std::hypot(x - centre, y - centre) < radius ? 30 : 200;

    // gradient is sized beforehand because GradientMagnitudeChecked rejects outputs whose size
    // differs from the source.
    vigra::BImage smooth, gradient(size, size), thin;
    CMedianFilter(3, 3).Apply(smooth, image);
    GradientMagnitudeChecked(gradient, smooth);
    CNonMaximumSuppression(4).SuppressNonMaximaChecked(thin, gradient);

    int strong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Only pixels at least about half the largest response are counted; the gradient
            // scales the largest to 255.
            if (thin(x, y) < 128) continue;
            ++strong;
            EXPECT_NEAR(std::hypot(x - centre, y - centre), radius, 2.0) << x << "," << y;
        }
    // 2 pi 20 is about 126, so more than 60 asks for roughly half the circumference.
    EXPECT_GT(strong, 60);  // the ring is there, about 2 pi r pixels
}

}  // namespace EdgeFiltersTests
