// 3 x 3 integer convolutions over a W x H 8-bit image: the focus filter (a Laplacian of Gaussian) and the
// smoothing filter of eye location. Each writes an 8-bit output (clipped to 0..255) and a 16-bit output,
// for window rows 0 to H - 3 and columns 1 to W - 8 only; the rest of the outputs is never written.
#pragma once

#include <cstdint>

#include "engine/selection/image_reductions.h"
#include "imaging/image_buffer.h"

namespace Corvane {

// One filtered row: the 3 x 3 window's top row is `top` (rows of `stride` bytes); outputs go to columns
// first .. first + count - 1 of out8 and out16 (the row below `top`). Sums are shifted right by `shift`
// before clipping; the 16-bit output holds the shifted sum saturated to its range. `vectorised` needs
// SSSE3. Both forms give the same values.
void Convolve3x3Row(const std::uint8_t* top, int stride, const std::int16_t (&kernel)[9], int shift,
                    std::uint8_t* out8, std::int16_t* out16, int first, int count, bool vectorised);

// The sum of out8 over the band that the filter writes (rows 1 to H - 2, columns 1 to W - 8).
std::uint64_t SumFilteredBand(const std::uint8_t* out8, int width, int height);

template <unsigned W, unsigned H>
class CConvolution_3x3_NxM {
    static_assert(W > 9 && H > 2, "room for the 3 x 3 window");

public:
    static constexpr int kFirstColumn = 1;
    static constexpr int kColumns = static_cast<int>(W) - 8;
    static constexpr int kRows = static_cast<int>(H) - 2;

    virtual ~CConvolution_3x3_NxM() = default;
    CConvolution_3x3_NxM(const CConvolution_3x3_NxM&) = delete;
    CConvolution_3x3_NxM& operator=(const CConvolution_3x3_NxM&) = delete;

    // Filters with window top rows 0 .. H - 3 of `source` (W x H). Returns the pixels written.
    int Apply(const std::uint8_t* source)
    {
        int written = 0;
        for (unsigned i = 0; i + 2 < H; ++i) written += Row(source, i);
        return written;
    }

    // One row: window top row i, output row i + 1. Returns the pixels written (W - 8).
    virtual int Row(const std::uint8_t* source, unsigned i)
    {
        const std::size_t top = static_cast<std::size_t>(i) * W;
        const std::size_t below = top + W;
        Convolve3x3Row(source + top, static_cast<int>(W), m_kernel, m_shift, output.data + below,
                       output16.data + below, kFirstColumn, kColumns, vectorised);
        return kColumns;
    }

    // True when both outputs were allocated.
    bool HasBuffers() const { return output.data && output16.data; }

    CImageBuffer<std::uint8_t, W, H> output;
    CImageBuffer<std::int16_t, W, H> output16;
    bool vectorised = CpuHasSsse3();

protected:
    CConvolution_3x3_NxM(const std::int16_t (&kernel)[9], int shift) : m_shift(shift)
    {
        for (int k = 0; k < 9; ++k) m_kernel[k] = kernel[k];
    }

private:
    std::int16_t m_kernel[9];
    int m_shift;
};

// The same with every sum shifted right by D.
template <unsigned W, unsigned H, int D>
class CConvolution_3x3_NxM_DIVIDER : public CConvolution_3x3_NxM<W, H> {
protected:
    explicit CConvolution_3x3_NxM_DIVIDER(const std::int16_t (&kernel)[9]) : CConvolution_3x3_NxM<W, H>(kernel, D) {}
};

// The focus filter: (1 4 1 / 4 -20 4 / 1 4 1).
class CLoG_3x3_320x240 : public CConvolution_3x3_NxM<320, 240> {
public:
    CLoG_3x3_320x240();
    ~CLoG_3x3_320x240() override;
};

// Smoothing: (1 2 1 / 2 4 2 / 1 2 1), sums shifted right by 4.
class CGaussian_3x3_320x240 : public CConvolution_3x3_NxM_DIVIDER<320, 240, 4> {
public:
    CGaussian_3x3_320x240();
    ~CGaussian_3x3_320x240() override;
};

// The focus score of a 320 x 240 half image: runs the focus filter over it and divides the sum of the
// written band of its 8-bit output by the pixels written (74,256), in single precision.
double FocusScore(CLoG_3x3_320x240& filter, const std::uint8_t* half);

}  // namespace Corvane
