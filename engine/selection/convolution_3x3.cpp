/*
 * Computes one output row of a 3 x 3 integer convolution. Groups of 8 columns go through an SSSE3
 * path when asked for and available, and the remaining columns go through a portable loop with the
 * same results. The header's class templates call it once per row. FocusScore sums the 8-bit band
 * and divides by the pixels written.
 */
#include "engine/selection/convolution_3x3.h"

#include <algorithm>

#include "engine/selection/simd.h"

namespace Corvane {

namespace {

// Sums to 0, so flat areas give 0; its positive and negative parts each reach 20 x 255 = 5100.
constexpr std::int16_t kLaplacianOfGaussian[9] = {1, 4, 1, 4, -20, 4, 1, 4, 1};
// Sums to 16, so with a shift of 4 a flat area of 100 stays 100.
constexpr std::int16_t kGaussian[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

// Sums stay within +-(255 x the kernel's absolute sum), far inside 16 bits, so 16-bit lanes are exact.
void RowPortable(const std::uint8_t* top, int stride, const std::int16_t (&k)[9], int shift, std::uint8_t* out8,
                 std::int16_t* out16, int first, int end)
{
    for (int c = first; c < end; ++c) {
        int s = 0;
        for (int dy = 0; dy < 3; ++dy) {
            const std::uint8_t* p = top + dy * stride + c;
            // Reads columns c - 1 to c + 1 of three rows.
            s += k[3 * dy] * p[-1] + k[3 * dy + 1] * p[0] + k[3 * dy + 2] * p[1];
        }
        s >>= shift;
        out16[c] = static_cast<std::int16_t>(std::clamp(s, -32768, 32767));
        // Negative responses become 0 in out8, while out16 keeps their sign.
        out8[c] = static_cast<std::uint8_t>(std::clamp(s, 0, 255));
    }
}

#if IRIS_HAVE_X86

__attribute__((target("ssse3"))) int RowSsse3(const std::uint8_t* top, int stride, const std::int16_t (&k)[9],
                                              int shift, std::uint8_t* out8, std::int16_t* out16, int first, int end)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i weights[9];
    for (int t = 0; t < 9; ++t) weights[t] = _mm_set1_epi16(k[t]);
    int c = first;
    // Only full groups of 8 are done; the returned column is where the portable loop resumes.
    // Example: first 1, end 313 gives 39 groups, returning 313.
    for (; c + 8 <= end; c += 8) {
        __m128i s = zero;
        for (int dy = 0; dy < 3; ++dy) {
            const std::uint8_t* p = top + dy * stride + c - 1;
            for (int dx = 0; dx < 3; ++dx) {
                const __m128i px =
                    _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + dx)), zero);
                s = _mm_add_epi16(s, _mm_mullo_epi16(px, weights[3 * dy + dx]));
            }
        }
        s = _mm_sra_epi16(s, count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out16 + c), s);
        // packus saturates to 0..255 like the portable clamp, and only the low 8 bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out8 + c), _mm_packus_epi16(s, s));
    }
    return c;
}

#endif

}  // namespace

void Convolve3x3Row(const std::uint8_t* top, int stride, const std::int16_t (&kernel)[9], int shift,
                    std::uint8_t* out8, std::int16_t* out16, int first, int count, bool vectorised)
{
    int c = first;
    const int end = first + count;
#if IRIS_HAVE_X86
    if (vectorised && CpuHasSsse3()) c = RowSsse3(top, stride, kernel, shift, out8, out16, first, end);
#endif
    (void)vectorised;
    // Does nothing when the vector path already reached the end.
    RowPortable(top, stride, kernel, shift, out8, out16, c, end);
}

std::uint64_t SumFilteredBand(const std::uint8_t* out8, int width, int height)
{
    std::uint64_t sum = 0;
    // Example for 320 x 240: rows 1..238 and columns 1..312 give 238 x 312 = 74,256 pixels.
    for (int y = 1; y < height - 1; ++y) {
        const std::uint8_t* row = out8 + static_cast<std::size_t>(y) * width;
        std::uint32_t rowSum = 0;
        // A row sum is at most 312 x 255 = 79,560, so 32 bits are enough.
        for (int x = 1; x <= width - 8; ++x) rowSum += row[x];
        sum += rowSum;
    }
    return sum;
}

double FocusScore(CLoG_3x3_320x240& filter, const std::uint8_t* half)
{
    const int written = filter.Apply(half);
    // Only the band is summed: the output buffer travels between values, and its border is not ours.
    const std::uint64_t sum = SumFilteredBand(filter.output.data, 320, 240);
    return static_cast<double>(static_cast<float>(sum) / static_cast<float>(written));
}

// Shift 0: out16 holds the raw Laplacian sums.
CLoG_3x3_320x240::CLoG_3x3_320x240() : CConvolution_3x3_NxM<320, 240>(kLaplacianOfGaussian, 0) {}
CLoG_3x3_320x240::~CLoG_3x3_320x240() = default;

CGaussian_3x3_320x240::CGaussian_3x3_320x240() : CConvolution_3x3_NxM_DIVIDER<320, 240, 4>(kGaussian) {}
CGaussian_3x3_320x240::~CGaussian_3x3_320x240() = default;

}  // namespace Corvane
