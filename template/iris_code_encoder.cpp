/*
 * Encodes a normalised iris strip into iris-code rows, one per rotation shift, each holding four
 * coefficient bit planes and a mask plane. GenerateTemplate first computes, for every strip row
 * and start column, a windowed sum of 12 pixels wrapping around the angle. EncodeShift then reads
 * each shift's patches from those sums through a row expansion and a shear, and takes a four-term
 * DCT along the eight rows of each band. Each bit is the sign of the difference between
 * neighbouring patches, and positions touching a zero pixel are masked. PackIrisCodeRow packs only
 * the positions the selection table keeps. The template type fixes the shift step and thus the row
 * count.
 */
#include "template/iris_code_encoder.h"

#include <cmath>
#include <cstring>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// That is 17 bands of 8 rows each; ExpansionMap fills these rows from strip rows 0 to 71.
constexpr int kExpandedRows = 136;
constexpr int kPatchColumns = 12;
// Patch j starts 6j columns along its row, so neighbouring 12-column patches overlap by half.
constexpr int kPatchStep = 6;
constexpr int kBandRows = 8;

// Symmetric weights for the 12 pixels of a patch, the first weight going to the patch's first
// column.
constexpr double kPatchWindow[kPatchColumns] = {
    0.1883, 0.6113, 0.9505, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.9505, 0.6113, 0.1883,
};

// Weight of each row by its place within an 8-row band, applied before the DCT; symmetric about
// the band's middle.
constexpr double kRowWeights[kBandRows] = {
    0.03636765541778068, 0.09520852192585419, 0.1052609418749079, 0.1052609418749079,
    0.1052609418749079,  0.1052609418749079,  0.09520852192585419, 0.03636765541778068,
};

// Kept code positions, band 0 first; character j of a line is position j.
constexpr const char* kSelectionTable[kCodeBands] = {
    "11111110111110011101000000011110011111111001111001110110000011000001000000101110111111",
    "01010101000000100010110111110101110110000000000110001001011100111110111111001111111111",
    "11111111011111011101011111111111111111111101100001110110110010011001001000111111111111",
    "11111111111111111111111111111111111111000000011000000101000101111111110101101111111111",
    "11111111111111101111111111111111111111111010100010011001111111111111001011001111111111",
    "11111111111111111111111111111111111111000101010000000000011111111111111111111111111111",
    "11110111111111111101111111111111111111101010000000000000100010111111111111111111111111",
    "11111110111111111111111111111111110111110000110000010000001010111111111111111111111111",
    "11111111011110111111111111111111111111000110000100000000000000011111111111111011111111",
    "10111100110001111111111111111111111110101001010000000000000000001101111111011111101111",
    "00010001001001001111111111111111111111110010101000000000000000000011101111111111111111",
    "11100110010100001011111111111111111111111101010000010000010000000000001110111111110111",
    "10101100100000000101111111111111111111111010001000000000000000000000011111111111111111",
    "01110010001001000000111111111111111111111110110100110000001000000000001111111111111111",
    "11101101110100100001001111111111111111111111000010000000000110000010000011111111111111",
    "00000000000010000000000001110100011111111100111000000000110000000000000000001001111111",
    "01010111000000000000000011110010101111111110000110000000001000000000000000000001111111",
};

// Being [[noreturn]] lets TemplateTypeToShiftStep end its switch here without returning a value.
[[noreturn]] void ThrowTemplate() { throw Template::CTemplateError(); }

const CBitSelectionMask& Selection()
{
    // Built from the table once, on the first call, and shared by every later call.
    static const CBitSelectionMask selection;
    return selection;
}

// cos(pi (2n + 1) k / 16) scaled by the orthonormal factor c(k), for the four kept coefficients.
struct DctTable {
    double scale[kCodeCoefficients];
    double cosine[kCodeCoefficients][kBandRows];
    DctTable()
    {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < kCodeCoefficients; ++k) {
            // c(0) = sqrt(1/8) and c(k) = 1/2 otherwise give the orthonormal 8-point DCT-II,
            // truncated to its first four coefficients.
            scale[k] = k == 0 ? std::sqrt(1.0 / 8.0) : 0.5;
            for (int n = 0; n < kBandRows; ++n) cosine[k][n] = std::cos(pi * (2 * n + 1) * k / 16.0);
        }
    }
};

const DctTable& Dct()
{
    static const DctTable table;
    return table;
}

// Strip row feeding each row of the 136-row expanded strip.
struct ExpansionMap {
    int sourceRow[kExpandedRows];
    ExpansionMap()
    {
        // Expanded rows 0 to 3 copy strip rows 0 to 3. Each k then writes strip rows 4k to 4k + 3
        // twice, at expanded rows 8k - 4 and 8k; for example, k = 1 fills rows 4 to 11 from strip
        // rows 4 to 7 twice.
        for (int e = 0; e < 4; ++e) sourceRow[e] = e;
        for (int k = 1; k <= 16; ++k) {
            for (int t = 0; t < 4; ++t) {
                sourceRow[8 * k - 4 + t] = 4 * k + t;
                sourceRow[8 * k + t] = 4 * k + t;
            }
        }
        // The last four rows read strip rows 68 to 71 once. As a result, band b (expanded rows 8b
        // to 8b + 7) covers strip rows 4b to 4b + 7, and neighbouring bands share four strip rows.
        for (int t = 0; t < 4; ++t) sourceRow[132 + t] = 68 + t;
    }
};

const ExpansionMap& Expansion()
{
    static const ExpansionMap map;
    return map;
}

void RequireStrip(const StripView& strip)
{
    // The strip must have exactly the strip size; the stride may be wider than a row but not
    // narrower.
    if (!strip.pixels || strip.width != kStripWidth || strip.height != kStripHeight || strip.stride < kStripWidth)
        ThrowTemplate();
}

// Packs one 17 x 86 plane of selected bits into 115 bytes, first bit in the most significant place.
template <typename BitAt>
void PackPlane(BitAt bitAt, std::uint8_t* plane)
{
    // Cleared first, because only set bits are written below.
    std::memset(plane, 0, kIrisCodePlaneBytes);
    const CBitSelectionMask& selection = Selection();
    int bit = 0;
    for (int b = 0; b < kCodeBands; ++b) {
        for (int j = 0; j < kCodePositions; ++j) {
            if (!selection.Selected(b, j)) continue;
            // Kept bit i lands in byte i / 8 at mask 0x80 >> (i % 8); for example, i = 9 sets 0x40
            // of byte 1.
            if (bitAt(b, j)) plane[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            ++bit;
        }
    }
}

}  // namespace

CBitSelectionMask::CBitSelectionMask()
{
    // A position is kept only where the table holds '1'; any other character drops it.
    for (int b = 0; b < kCodeBands; ++b)
        for (int j = 0; j < kCodePositions; ++j)
            m_entries[b * kCodePositions + j] = kSelectionTable[b][j] == '1' ? 1 : 0;
}

int CBitSelectionMask::SelectedCount() const
{
    int count = 0;
    for (std::uint8_t e : m_entries) count += e;
    return count;
}

int TemplateTypeToShiftStep(int type)
{
    // The step is chosen so that the type equals the number of shifts MakeShiftList produces. Any
    // other type throws.
    switch (type) {
    case 1: return 0;
    case 5: return 6;
    case 7: return 4;
    case 9: return 3;
    case 13: return 2;
    case 25: return 1;
    default: ThrowTemplate();
    }
}

std::vector<int> MakeShiftList(int type)
{
    const int step = TemplateTypeToShiftStep(type);
    // Type 1 yields the single unshifted row, because a step of 0 would never end the loop below.
    if (step == 0) return {0};
    std::vector<int> shifts;
    // Shifts run from -12 up to 12 in the type's step. For example, step 3 gives -12, -9, -6, -3,
    // 0, 3, 6, 9, 12, the nine rows of type 9.
    for (int s = -12; s < 13; s += step) shifts.push_back(s);
    return shifts;
}

std::vector<int> MakeCoefficientIndexList() { return {0, 1, 2, 3}; }

bool HasNonZeroPixel(const StripView& image)
{
    // A null or empty image counts as having no non-zero pixel.
    if (!image.pixels || image.width <= 0 || image.height <= 0) return false;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + y * image.stride;
        for (int x = 0; x < image.width; ++x)
            if (row[x] != 0) return true;
    }
    return false;
}

void ShiftRowsCircular(int shift, const StripView& source, std::vector<std::uint8_t>& destination)
{
    if (!source.pixels || source.width <= 0 || source.height <= 0 || source.stride < source.width) ThrowTemplate();
    const int w = source.width;
    destination.resize(static_cast<std::size_t>(w) * source.height);
    // % keeps the sign of a negative shift, so the shift is normalised first. For example, w 512
    // and shift -3 give s 509, so out[0] reads in[3] and the content moves 3 columns toward lower
    // x.
    const int s = ((shift % w) + w) % w;  // non-negative, so x - s wraps the right way
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.pixels + y * source.stride;
        std::uint8_t* out = destination.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = in[(x - s + w) % w];
    }
}

void RotateStrip(int shift, const StripView& source, std::vector<std::uint8_t>& destination)
{
    RequireStrip(source);
    ShiftRowsCircular(shift, source, destination);
}

namespace {

// Per strip row and start column c: the window applied to the 12 pixels from column c on (wrapping
// around the angle), and whether any of them is 0. Every rotation shift reads its patches from these,
// because a rotated strip's patch is the unrotated strip's patch at another start column.
struct CircularRowSums {
    // Indexed by row times strip width plus start column.
    std::vector<double> sum = std::vector<double>(static_cast<std::size_t>(kStripHeight) * kStripWidth);
    std::vector<std::uint8_t> zero =
        std::vector<std::uint8_t>(static_cast<std::size_t>(kStripHeight) * kStripWidth);
};

void ComputeCircularRowSums(const StripView& strip, CircularRowSums& out)
{
    for (int r = 0; r < kStripHeight; ++r) {
        const std::uint8_t* row = strip.pixels + r * strip.stride;
        double* sum = out.sum.data() + r * kStripWidth;
        std::uint8_t* zero = out.zero.data() + r * kStripWidth;
        for (int c = 0; c < kStripWidth; ++c) {
            double total = 0.0;
            bool anyZero = false;
            for (int i = 0; i < kPatchColumns; ++i) {
                // The 12 columns wrap past the end of the row: at the last column c the patch
                // reads c and then columns 0 to 10.
                const std::uint8_t v = row[(c + i) % kStripWidth];
                total += static_cast<double>(v) * kPatchWindow[i];
                // A single 0 pixel flags the whole patch row, which later masks every position
                // that uses that patch.
                anyZero = anyZero || v == 0;
            }
            sum[c] = total;
            zero[c] = anyZero;
        }
    }
}

// Windowed sums and zero flags of the 136 x 87 patch rows, and the feature array, of one shift.
struct ShiftWork {
    // Indexed by expanded row times 87 plus patch; 87 patches give 86 neighbour differences per
    // band.
    std::vector<double> sums = std::vector<double>(static_cast<std::size_t>(kExpandedRows) * kCodePatches);
    std::vector<std::uint8_t> zeroInPatchRow =
        std::vector<std::uint8_t>(static_cast<std::size_t>(kExpandedRows) * kCodePatches);
    CFeatureArray features;
};

// Code bits and mask of the strip turned by `shift` columns (content toward higher x), from its sums.
// The expanded strip's row y reads strip row sourceRow[y]; after the shear its patch j starts at
// column 6j + 135 - y of that row, and the turn moves the start back by `shift`.
void EncodeShift(const CircularRowSums& rows, int shift, ShiftWork& work, CIrisCodeBits& bits, CIrisCodeMask& mask)
{
    const ExpansionMap& expansion = Expansion();
    std::vector<double>& sums = work.sums;
    std::vector<std::uint8_t>& zeroInPatchRow = work.zeroInPatchRow;
    for (int y = 0; y < kExpandedRows; ++y) {
        const int r = expansion.sourceRow[y];
        // This shears the patch start one column left per expanded row. For example, with shift 0,
        // row 0 starts patch 1 at column 141 and row 135 starts patch 0 at column 0. A positive
        // shift reads start columns further left, matching content moved toward higher x.
        const int offset = kExpandedRows - 1 - y - shift;
        for (int j = 0; j < kCodePatches; ++j) {
            // The double modulo keeps c in range when 6j + offset is negative, which happens for
            // late rows and positive shifts.
            const int c = ((kPatchStep * j + offset) % kStripWidth + kStripWidth) % kStripWidth;
            // The weight depends on the row's place in its band, y % 8.
            sums[y * kCodePatches + j] = kRowWeights[y % kBandRows] * rows.sum[r * kStripWidth + c];
            zeroInPatchRow[y * kCodePatches + j] = rows.zero[r * kStripWidth + c];
        }
    }

    // DCT along the radius of each band, patch usability, then the sign of neighbour differences.
    const DctTable& dct = Dct();
    CFeatureArray& features = work.features;
    bool usable[kCodeBands][kCodePatches];
    for (int b = 0; b < kCodeBands; ++b) {
        for (int j = 0; j < kCodePatches; ++j) {
            // top addresses the band's first expanded row, 8b, at patch j; the band's other rows
            // follow one patch row apart.
            const std::size_t top = static_cast<std::size_t>(kBandRows * b) * kCodePatches + j;
            bool anyZero = false;
            for (int n = 0; n < kBandRows; ++n) anyZero = anyZero || zeroInPatchRow[top + n * kCodePatches];
            // A patch is usable only if none of its 8 rows saw a zero pixel.
            usable[b][j] = !anyZero;
            for (int k = 0; k < kCodeCoefficients; ++k) {
                double sum = 0.0;
                for (int n = 0; n < kBandRows; ++n) sum += sums[top + n * kCodePatches] * dct.cosine[k][n];
                features(b, j, k) = dct.scale[k] * sum;
            }
        }
    }
    for (int b = 0; b < kCodeBands; ++b) {
        for (int j = 0; j < kCodePositions; ++j) {
            // Position j compares patch j with patch j + 1. Its mask needs both patches usable,
            // and its bit is 1 only when patch j's coefficient is strictly larger, so equal values
            // give 0.
            mask(b, j) = usable[b][j] && usable[b][j + 1] ? 1 : 0;
            for (int k = 0; k < kCodeCoefficients; ++k)
                bits(b, j, k) = features(b, j, k) - features(b, j + 1, k) > 0.0 ? 1 : 0;
        }
    }
}

}  // namespace

void EncodeIrisCode(const StripView& strip, CIrisCodeBits& bits, CIrisCodeMask& mask)
{
    // Encodes only the unshifted code into the caller's bits and mask, with no all-zero check and
    // no packing.
    RequireStrip(strip);
    CircularRowSums rows;
    ComputeCircularRowSums(strip, rows);
    ShiftWork work;
    EncodeShift(rows, 0, work, bits, mask);
}

void PackIrisCodeRow(const CIrisCodeBits& bits, const CIrisCodeMask& mask, std::uint8_t* row)
{
    // Coefficient k goes into plane k at k times the plane size; the mask plane goes at its own
    // offset.
    for (int k = 0; k < kCodeCoefficients; ++k)
        PackPlane([&](int b, int j) { return bits(b, j, k) != 0; }, row + k * kIrisCodePlaneBytes);
    PackPlane([&](int b, int j) { return mask(b, j) != 0; }, row + kMaskPlaneOffset);
}

CTemplateCode GenerateTemplate(const StripView& strip, const std::vector<int>& shifts)
{
    // An empty shift list or an all-zero strip throws CTemplateError instead of producing an empty
    // or fully masked code.
    if (shifts.empty()) ThrowTemplate();
    RequireStrip(strip);
    if (!HasNonZeroPixel(strip)) ThrowTemplate();

    CTemplateCode code;
    // rowType records the number of shifts, which is the number of rows appended below.
    code.rowType = static_cast<int>(shifts.size());
    code.bytes.reserve(shifts.size() * kIrisCodeRowBytes);
    CircularRowSums rows;
    // The circular sums are computed once and reused for every shift, since shifts differ only in
    // the start columns read.
    ComputeCircularRowSums(strip, rows);
    ShiftWork work;
    CIrisCodeBits bits;
    CIrisCodeMask mask;
    std::uint8_t row[kIrisCodeRowBytes];
    for (int shift : shifts) {
        EncodeShift(rows, shift, work, bits, mask);
        PackIrisCodeRow(bits, mask, row);
        // Rows follow the order of the shift list, so with MakeShiftList the most negative shift
        // comes first.
        code.AppendRow(row);
    }
    return code;
}

}  // namespace Corvane
