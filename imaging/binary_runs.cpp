#include "imaging/binary_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vigra/error.hxx>

#include "imaging/byte_vectors.h"
#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Appends the runs of the pixels >= level in row[from, to), 16 pixels at a time: a block without a
// change of state is passed over, and in a block with changes only the changes are visited.
void AppendRowRuns(std::vector<CRowRun>& runs, const std::uint8_t* row, std::int32_t from, std::int32_t to,
                   std::uint8_t level)
{
    const ByteVector levels = SplatBytes(level);
    bool inRun = false;
    std::int32_t start = 0;
    std::int32_t x = from;
    for (; x + kByteLanes <= to; x += kByteLanes) {
        const std::uint32_t set = MaskBits(AtLeastMask(LoadBytes(row + x), levels));
        // Bit i: pixel x + i differs from the pixel before it.
        std::uint32_t changes = (set ^ ((set << 1) | (inRun ? 1u : 0u))) & 0xffffu;
        while (changes != 0) {
            const std::int32_t at = x + __builtin_ctz(changes);
            if (inRun)
                runs.push_back(CRowRun{start, at});
            else
                start = at;
            inRun = !inRun;
            changes &= changes - 1;
        }
    }
    for (; x < to; ++x) {
        const bool set = row[x] >= level;
        if (set == inRun) continue;
        if (set)
            start = x;
        else
            runs.push_back(CRowRun{start, x});
        inRun = set;
    }
    if (inRun) runs.push_back(CRowRun{start, to});
}

// The half-widths of the image library's disc (its "structuring function"), row offset 0 .. radius,
// computed as it computes them; rows beyond the image height are never needed.
std::vector<std::int64_t> DiscHalfWidths(std::int32_t radius, std::int32_t height)
{
    const std::int32_t rows = std::min(radius, height);
    std::vector<std::int64_t> halfWidths(static_cast<std::size_t>(rows) + 1);
    halfWidths[0] = radius;
    const double r2 = static_cast<double>(radius) * radius;
    for (std::int32_t i = 1; i <= rows; ++i) {
        const double r = static_cast<double>(i) - 0.5;
        halfWidths[static_cast<std::size_t>(i)] = static_cast<int>(std::sqrt(r2 - r * r) + 0.5);
    }
    return halfWidths;
}

std::uint32_t FindRoot(std::vector<std::uint32_t>& parent, std::uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Joins two sets; the smaller index stays the root, so every root is the first run of its region.
void Join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b)
{
    a = FindRoot(parent, a);
    b = FindRoot(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

void CheckBinary(const vigra::BImage& binary)
{
    if (binary.width() < 1 || binary.height() < 1) ThrowImageFilterError();
}

}  // namespace

void RunsAtLeast(CRunImage& out, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                 std::ptrdiff_t stride, std::uint8_t level)
{
    if (!pixels || width < 1 || height < 1 || stride < width) ThrowImageFilterError();
    out.width = width;
    out.height = height;
    out.runs.clear();
    out.rowBegin.resize(static_cast<std::size_t>(height) + 1);
    for (std::int32_t y = 0; y < height; ++y) {
        out.rowBegin[static_cast<std::size_t>(y)] = out.runs.size();
        AppendRowRuns(out.runs, pixels + y * stride, 0, width, level);
    }
    out.rowBegin[static_cast<std::size_t>(height)] = out.runs.size();
}

void DilateRunsByDisc(CRunImage& out, const CRunImage& in, std::int32_t radius)
{
    vigra_precondition(radius >= 0, "discDilation(): Radius must be >= 0.");
    const std::int32_t w = in.width, h = in.height;
    out.width = w;
    out.height = h;
    out.runs.clear();
    out.rowBegin.assign(static_cast<std::size_t>(h) + 1, 0);
    if (w < 1 || h < 1) return;

    const std::vector<std::int64_t> halfWidths = DiscHalfWidths(radius, h);
    const std::int64_t reach = static_cast<std::int64_t>(halfWidths.size()) - 1;  // rows above and below
    // Rows with runs up to each row, to pass over output rows with nothing in reach.
    std::vector<std::int32_t> busyRows(static_cast<std::size_t>(h) + 1, 0);
    for (std::int32_t y = 0; y < h; ++y)
        busyRows[static_cast<std::size_t>(y) + 1] =
            busyRows[static_cast<std::size_t>(y)] + (in.rowBegin[y + 1] > in.rowBegin[y] ? 1 : 0);

    // One output row is painted into `row` and read back as runs; only the painted span is cleared.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        out.rowBegin[static_cast<std::size_t>(y)] = out.runs.size();
        const auto first = static_cast<std::int32_t>(std::max<std::int64_t>(0, y - reach));
        const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(h - 1, y + reach));
        if (busyRows[static_cast<std::size_t>(last) + 1] == busyRows[static_cast<std::size_t>(first)]) continue;
        std::int64_t paintedFrom = w, paintedTo = 0;
        for (std::int32_t sy = first; sy <= last; ++sy) {
            const std::int64_t k = halfWidths[static_cast<std::size_t>(std::abs(sy - y))];
            for (std::size_t i = in.rowBegin[sy]; i < in.rowBegin[sy + 1]; ++i) {
                const std::int64_t from = std::max<std::int64_t>(0, in.runs[i].x0 - k);
                const std::int64_t to = std::min<std::int64_t>(w, in.runs[i].x1 + k);
                std::memset(row.data() + from, 1, static_cast<std::size_t>(to - from));
                paintedFrom = std::min(paintedFrom, from);
                paintedTo = std::max(paintedTo, to);
            }
        }
        AppendRowRuns(out.runs, row.data(), static_cast<std::int32_t>(paintedFrom),
                      static_cast<std::int32_t>(paintedTo), 1);
        std::memset(row.data() + paintedFrom, 0, static_cast<std::size_t>(paintedTo - paintedFrom));
    }
    out.rowBegin[static_cast<std::size_t>(h)] = out.runs.size();
}

std::uint32_t LabelRuns8(std::vector<std::uint32_t>& labels, const CRunImage& runs)
{
    const std::size_t n = runs.runs.size();
    labels.assign(n, 0);
    if (n == 0) return 0;
    std::vector<std::uint32_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);

    for (std::int32_t y = 1; y < runs.height; ++y) {
        std::size_t j = runs.rowBegin[y - 1];
        const std::size_t aboveEnd = runs.rowBegin[y];
        for (std::size_t i = runs.rowBegin[y]; i < runs.rowBegin[y + 1]; ++i) {
            const CRowRun& run = runs.runs[i];
            // A run above touches this one, diagonals included, when [x0 - 1, x1] meets it.
            while (j < aboveEnd && runs.runs[j].x1 < run.x0) ++j;
            for (std::size_t k = j; k < aboveEnd && runs.runs[k].x0 <= run.x1; ++k)
                Join(parent, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
        }
    }

    std::uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t root = FindRoot(parent, static_cast<std::uint32_t>(i));
        labels[i] = root == i ? ++count : labels[root];
    }
    return count;
}

void DilateBinaryByDisc(vigra::BImage& destination, const vigra::BImage& binary, std::int32_t radius)
{
    CheckBinary(binary);
    const std::int32_t w = binary.width(), h = binary.height();
    CRunImage set, dilated;
    RunsAtLeast(set, binary.data(), w, h, w, 1);
    DilateRunsByDisc(dilated, set, radius);
    if (destination.width() != w || destination.height() != h) destination.resize(w, h);
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    for (std::int32_t y = 0; y < h; ++y)
        for (std::size_t i = dilated.rowBegin[y]; i < dilated.rowBegin[y + 1]; ++i)
            std::fill(&destination(dilated.runs[i].x0, y), &destination(dilated.runs[i].x1 - 1, y) + 1, std::uint8_t{1});
}

std::uint32_t LabelBinaryRegions8(vigra::UInt32Image& labels, const vigra::BImage& binary)
{
    CheckBinary(binary);
    const std::int32_t w = binary.width(), h = binary.height();
    CRunImage set;
    RunsAtLeast(set, binary.data(), w, h, w, 1);
    std::vector<std::uint32_t> runLabels;
    const std::uint32_t count = LabelRuns8(runLabels, set);
    if (labels.width() != w || labels.height() != h) labels.resize(w, h);
    std::fill(labels.begin(), labels.end(), std::uint32_t{0});
    for (std::int32_t y = 0; y < h; ++y)
        for (std::size_t i = set.rowBegin[y]; i < set.rowBegin[y + 1]; ++i)
            for (std::int32_t x = set.runs[i].x0; x < set.runs[i].x1; ++x) labels(x, y) = runLabels[i];
    return count;
}

}  // namespace Corvane
