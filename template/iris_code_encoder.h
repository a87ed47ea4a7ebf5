// Iris-code encoder: from the 512 x 72 normalised strip to code and mask bits for each rotation shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/multi_array.hpp>

#include "template/template_payload.h"

namespace Corvane {

constexpr int kStripWidth = 512;
constexpr int kStripHeight = 72;
constexpr int kCodeBands = 17;
constexpr int kCodePatches = 87;
constexpr int kCodePositions = 86;
constexpr int kCodeCoefficients = 4;
constexpr int kSelectedCodeBits = 920;

// A read-only view of an 8-bit strip; 0 marks an unusable pixel. `stride` is in bytes per row.
struct StripView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// Low-order DCT coefficients per band and patch: 17 x 87 x 4 doubles.
class CFeatureArray {
public:
    CFeatureArray() : m_values(boost::extents[kCodeBands][kCodePatches][kCodeCoefficients]) {}
    double& operator()(int band, int patch, int coefficient) { return m_values[band][patch][coefficient]; }
    double operator()(int band, int patch, int coefficient) const { return m_values[band][patch][coefficient]; }

private:
    boost::multi_array<double, 3> m_values;
};

// Code bits per band, position and coefficient: 17 x 86 x 4, each 0 or 1.
class CIrisCodeBits {
public:
    CIrisCodeBits() : m_bits(boost::extents[kCodeBands][kCodePositions][kCodeCoefficients]) {}
    std::uint8_t& operator()(int band, int position, int coefficient) { return m_bits[band][position][coefficient]; }
    std::uint8_t operator()(int band, int position, int coefficient) const
    {
        return m_bits[band][position][coefficient];
    }

private:
    boost::multi_array<std::uint8_t, 3> m_bits;
};

// Usability per band and position: 1 when both neighbouring patches hold no unusable pixel.
class CIrisCodeMask {
public:
    CIrisCodeMask() : m_bits(boost::extents[kCodeBands][kCodePositions]) {}
    std::uint8_t& operator()(int band, int position) { return m_bits[band][position]; }
    std::uint8_t operator()(int band, int position) const { return m_bits[band][position]; }

private:
    boost::multi_array<std::uint8_t, 2> m_bits;
};

// The fixed choice of 920 of the 17 x 86 code positions that go into a payload.
class CBitSelectionMask {
public:
    CBitSelectionMask();  // filled from the built-in table
    bool Selected(int band, int position) const { return m_entries[band * kCodePositions + position] != 0; }
    // Number of selected entries (920).
    int SelectedCount() const;

private:
    std::uint8_t m_entries[kCodeBands * kCodePositions];
};

// Rotation step of a template type: 1 -> 0, 5 -> 6, 7 -> 4, 9 -> 3, 13 -> 2, 25 -> 1.
// Raises CTemplateError for any other type.
int TemplateTypeToShiftStep(int type);

// Rotation shifts of a template type in row order (-12 upward by the step, middle 0; type 1: {0}).
// Raises CTemplateError for a type not allowed.
std::vector<int> MakeShiftList(int type);

// DCT coefficients kept per band: 0, 1, 2, 3.
std::vector<int> MakeCoefficientIndexList();

// True when any pixel of the view is not 0. A view without pixels gives false.
bool HasNonZeroPixel(const StripView& image);

// destination[y][x] = source[y][(x - shift) mod width]: row content moves `shift` columns toward higher x.
// `destination` is resized to width x height (tightly packed). Raises CTemplateError for an empty source.
void ShiftRowsCircular(int shift, const StripView& source, std::vector<std::uint8_t>& destination);

// ShiftRowsCircular for the 512 x 72 strip; raises CTemplateError for any other size.
void RotateStrip(int shift, const StripView& source, std::vector<std::uint8_t>& destination);

// Code bits and mask of one 512 x 72 strip. Raises CTemplateError for another size or null pixels.
void EncodeIrisCode(const StripView& strip, CIrisCodeBits& bits, CIrisCodeMask& mask);

// Packs the selected code bits (four planes) and the mask (fifth plane) into one 575-byte row,
// most significant bit first.
void PackIrisCodeRow(const CIrisCodeBits& bits, const CIrisCodeMask& mask, std::uint8_t* row);

// One payload row per shift, in list order. Raises CTemplateError for an empty shift list, a strip that
// is not 512 x 72 or has null pixels, or a strip with no non-zero pixel.
CTemplateCode GenerateTemplate(const StripView& strip, const std::vector<int>& shifts);

}  // namespace Corvane
