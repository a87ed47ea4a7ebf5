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

// One image row as a bit set, pixel x at bit x % 64 of word x / 64; bits at and beyond the width stay 0.
class CBitRow {
public:
    CBitRow(std::uint64_t* words, std::size_t count, std::int32_t width) : m_words(words), m_count(count), m_width(width)
    {
    }

    void Clear() { std::fill(m_words, m_words + m_count, std::uint64_t{0}); }

    // Sets pixels [x0, x1), 0 <= x0 < x1 <= width.
    void SetRange(std::int64_t x0, std::int64_t x1)
    {
        const std::size_t first = static_cast<std::size_t>(x0 / 64), last = static_cast<std::size_t>((x1 - 1) / 64);
        const std::uint64_t head = ~std::uint64_t{0} << (x0 % 64);
        const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (x1 - 1) % 64);
        if (first == last) {
            m_words[first] |= head & tail;
            return;
        }
        m_words[first] |= head;
        for (std::size_t j = first + 1; j < last; ++j) m_words[j] = ~std::uint64_t{0};
        m_words[last] |= tail;
    }

    // Every set pixel x also sets [x - k, x + k] within the row; spare is a row of the same size.
    void Widen(std::int64_t k, CBitRow& spare)
    {
        k = std::min<std::int64_t>(k, m_width);
        // Right: OR of the shifts by 0 .. k, doubling the covered span each time.
        std::copy(m_words, m_words + m_count, spare.m_words);
        for (std::int64_t span = 1; span < k + 1;) {
            const std::int64_t step = std::min(span, k + 1 - span);
            spare.OrShiftedUp(step);
            span += step;
        }
        for (std::int64_t span = 1; span < k + 1;) {
            const std::int64_t step = std::min(span, k + 1 - span);
            OrShiftedDown(step);
            span += step;
        }
        Include(spare);
        ClearBeyondWidth();
    }

    void Include(const CBitRow& other)
    {
        for (std::size_t j = 0; j < m_count; ++j) m_words[j] |= other.m_words[j];
    }

    // Appends the runs of set pixels, left to right.
    void AppendRuns(std::vector<CRowRun>& runs) const
    {
        bool inRun = false;
        std::int32_t start = 0;
        for (std::size_t j = 0; j < m_count; ++j) {
            const std::uint64_t word = m_words[j];
            // Bit b: pixel 64 j + b differs from the pixel before it.
            std::uint64_t changes = word ^ ((word << 1) | (inRun ? 1u : 0u));
            while (changes != 0) {
                const auto at = static_cast<std::int32_t>(64 * j + static_cast<std::size_t>(__builtin_ctzll(changes)));
                if (inRun)
                    runs.push_back(CRowRun{start, at});
                else
                    start = at;
                inRun = !inRun;
                changes &= changes - 1;
            }
            inRun = (word >> 63) != 0;
        }
        if (inRun) runs.push_back(CRowRun{start, m_width});
    }

private:
    // this |= this shifted towards higher x by s (0 < s).
    void OrShiftedUp(std::int64_t s)
    {
        const auto q = static_cast<std::size_t>(s / 64);
        const auto r = static_cast<unsigned>(s % 64);
        for (std::size_t j = m_count; j-- > q;) {
            std::uint64_t v = m_words[j - q] << r;
            if (r != 0 && j > q) v |= m_words[j - q - 1] >> (64 - r);
            m_words[j] |= v;
        }
        ClearBeyondWidth();
    }

    // this |= this shifted towards lower x by s (0 < s).
    void OrShiftedDown(std::int64_t s)
    {
        const auto q = static_cast<std::size_t>(s / 64);
        const auto r = static_cast<unsigned>(s % 64);
        for (std::size_t j = 0; j + q < m_count; ++j) {
            std::uint64_t v = m_words[j + q] >> r;
            if (r != 0 && j + q + 1 < m_count) v |= m_words[j + q + 1] << (64 - r);
            m_words[j] |= v;
        }
    }

    void ClearBeyondWidth()
    {
        const auto used = static_cast<unsigned>(m_width % 64);
        if (used != 0) m_words[m_count - 1] &= ~std::uint64_t{0} >> (64 - used);
    }

    std::uint64_t* m_words;
    std::size_t m_count;
    std::int32_t m_width;
};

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
    std::vector<std::uint64_t> bits;
    DilateRunsByDisc(out, in, radius, bits);
}

void DilateRunsByDisc(CRunImage& out, const CRunImage& in, std::int32_t radius, std::vector<std::uint64_t>& bits)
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

    // Each output row is the union, over the rows in reach, of that row's runs widened by the disc's
    // half-width there; rows are bit sets, widened by shifts.
    const std::size_t words = (static_cast<std::size_t>(w) + 63) / 64;
    bits.assign(3 * words, 0);
    CBitRow row(bits.data(), words, w), source(bits.data() + words, words, w), spare(bits.data() + 2 * words, words, w);
    for (std::int32_t y = 0; y < h; ++y) {
        out.rowBegin[static_cast<std::size_t>(y)] = out.runs.size();
        const auto first = static_cast<std::int32_t>(std::max<std::int64_t>(0, y - reach));
        const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(h - 1, y + reach));
        if (busyRows[static_cast<std::size_t>(last) + 1] == busyRows[static_cast<std::size_t>(first)]) continue;
        row.Clear();
        for (std::int32_t sy = first; sy <= last; ++sy) {
            if (in.rowBegin[sy + 1] == in.rowBegin[sy]) continue;
            source.Clear();
            for (std::size_t i = in.rowBegin[sy]; i < in.rowBegin[sy + 1]; ++i) source.SetRange(in.runs[i].x0, in.runs[i].x1);
            source.Widen(halfWidths[static_cast<std::size_t>(std::abs(sy - y))], spare);
            row.Include(source);
        }
        row.AppendRuns(out.runs);
    }
    out.rowBegin[static_cast<std::size_t>(h)] = out.runs.size();
}

std::uint32_t LabelRuns8(std::vector<std::uint32_t>& labels, const CRunImage& runs)
{
    std::vector<std::uint32_t> parent;
    return LabelRuns8(labels, runs, parent);
}

std::uint32_t LabelRuns8(std::vector<std::uint32_t>& labels, const CRunImage& runs, std::vector<std::uint32_t>& parent)
{
    const std::size_t n = runs.runs.size();
    labels.assign(n, 0);
    if (n == 0) return 0;
    parent.resize(n);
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
