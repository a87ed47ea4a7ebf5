/*
 * Turns a 24-bit frame into a 640 x 480 grey image by keeping byte 0 of each pixel, optionally
 * reversing the row order, and reduces that grey image to 320 x 240 block sums and averages and
 * then to a 160 x 120 mean. Each row goes through an SSSE3 routine when the caller asks for it and
 * the processor has it, and through a portable loop otherwise; both write the same bytes.
 * Downsample2x2FromPairSums reads the pair sums that Downsample2x2 writes, so it must run after it
 * on the same frame.
 */
#include "engine/selection/image_reductions.h"

#include <algorithm>

#include "engine/selection/simd.h"

namespace Corvane {

namespace {

// One source row is 640 pixels of three bytes, 1,920 bytes.
constexpr std::size_t kFrameRowBytes = static_cast<std::size_t>(kFrameWidth) * 3;

const std::uint8_t* SourceRow(const std::uint8_t* frame, int row, bool inOrder)
{
    // With `inOrder` false, output row 0 reads source row 479 and output row 479 reads source row
    // 0.
    const int source = inOrder ? row : kFrameHeight - 1 - row;
    return frame + static_cast<std::size_t>(source) * kFrameRowBytes;
}

void GreyRowPortable(const std::uint8_t* source, std::uint8_t* grey)
{
    // Only byte 0 of each three-byte pixel is kept; the other two bytes are never read.
    for (int x = 0; x < kFrameWidth; ++x) grey[x] = source[3 * x];
}

void Downsample2x2RowPortable(const std::uint8_t* upper, const std::uint8_t* lower, std::uint16_t* pairAverages,
                              std::uint16_t* pairSums, std::uint8_t* averages)
{
    for (int c = 0; c < kHalfWidth; ++c) {
        // The sum of four bytes is at most 1,020, so it fits the 16-bit outputs. For example 10 +
        // 20 + 30 + 41 = 101 gives a pair sum of 101 and an average of 25, because the shift
        // truncates.
        const int s = upper[2 * c] + upper[2 * c + 1] + lower[2 * c] + lower[2 * c + 1];
        pairSums[c] = static_cast<std::uint16_t>(s);
        pairAverages[c] = static_cast<std::uint16_t>(s >> 2);
        averages[c] = static_cast<std::uint8_t>(std::min(s >> 2, 255));
    }
}

#if IRIS_HAVE_X86

// Byte 0 of each of 16 three-byte pixels, gathered from three 16-byte loads.
__attribute__((target("ssse3"))) void GreyRowSsse3(const std::uint8_t* source, std::uint8_t* grey)
{
    // A shuffle index with its high bit set (-1) writes a zero, so each mask fills only its own
    // output lanes and the OR joins them. Byte 0 of pixels 0 to 5 lies at offsets 0 to 15 of the
    // first load, of pixels 6 to 10 at offsets 2 to 14 of the second, and of pixels 11 to 15 at
    // offsets 1 to 13 of the third.
    const __m128i fromA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fromB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i fromC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    // 640 is a multiple of 16, so 40 rounds leave no tail. The last round starts at byte 1,872 and
    // its three loads end exactly at byte 1,920, the row's end.
    for (int x = 0; x < kFrameWidth; x += 16) {
        const std::uint8_t* p = source + 3 * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                                       _mm_shuffle_epi8(c, fromC));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x), g);
    }
}

// Sixteen outputs at a time: horizontal pair sums by multiply-add with ones, then the two rows added.
__attribute__((target("ssse3"))) void Downsample2x2RowSsse3(const std::uint8_t* upper, const std::uint8_t* lower,
                                                            std::uint16_t* pairAverages, std::uint16_t* pairSums,
                                                            std::uint8_t* averages)
{
    // Multiply-add with ones adds each pair of neighbouring bytes into a 16-bit lane; a pair sums
    // to at most 510, so the signed saturation never acts, and adding the lower row gives at most
    // 1,020.
    const __m128i ones = _mm_set1_epi8(1);
    // 320 is a multiple of 16, so 20 rounds cover the row, each reading 32 bytes of both grey
    // rows.
    for (int c = 0; c < kHalfWidth; c += 16) {
        const std::uint8_t* u = upper + 2 * c;
        const std::uint8_t* l = lower + 2 * c;
        const __m128i s0 =
            _mm_add_epi16(_mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), ones),
                          _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l)), ones));
        const __m128i s1 =
            _mm_add_epi16(_mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16)), ones),
                          _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16)), ones));
        const __m128i a0 = _mm_srli_epi16(s0, 2);
        const __m128i a1 = _mm_srli_epi16(s1, 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairSums + c), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairSums + c + 8), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairAverages + c), a0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairAverages + c + 8), a1);
        // The averages are at most 255, so the unsigned saturating pack gives the same bytes as
        // the portable min.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(averages + c), _mm_packus_epi16(a0, a1));
    }
}

#endif

}  // namespace

bool CpuHasSsse3()
{
#if IRIS_HAVE_X86
    // A function-local static is initialised once and thread-safely, so the processor is asked
    // only on the first call.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

void GreyFromFrame24(const std::uint8_t* frame, std::uint8_t* grey, bool inOrder, bool vectorised)
{
#if IRIS_HAVE_X86
    // When `vectorised` is false or the processor lacks SSSE3, control falls through to the
    // portable loop.
    if (vectorised && CpuHasSsse3()) {
        for (int y = 0; y < kFrameHeight; ++y) GreyRowSsse3(SourceRow(frame, y, inOrder), grey + y * kFrameWidth);
        return;
    }
#endif
    (void)vectorised;
    for (int y = 0; y < kFrameHeight; ++y) GreyRowPortable(SourceRow(frame, y, inOrder), grey + y * kFrameWidth);
}

void Downsample2x2(const std::uint8_t* grey, std::uint16_t* pairAverages, std::uint16_t* pairSums,
                   std::uint8_t* averages, bool vectorised)
{
    // Output row r combines grey rows 2r and 2r + 1.
    for (int r = 0; r < kHalfHeight; ++r) {
        const std::uint8_t* upper = grey + static_cast<std::size_t>(2 * r) * kFrameWidth;
        const std::uint8_t* lower = upper + kFrameWidth;
        // All three outputs share the 320-wide layout, so one offset serves them all.
        const std::size_t o = static_cast<std::size_t>(r) * kHalfWidth;
#if IRIS_HAVE_X86
        if (vectorised && CpuHasSsse3()) {
            Downsample2x2RowSsse3(upper, lower, pairAverages + o, pairSums + o, averages + o);
            continue;
        }
#endif
        Downsample2x2RowPortable(upper, lower, pairAverages + o, pairSums + o, averages + o);
    }
    (void)vectorised;
}

void Downsample2x2FromPairSums(const std::uint16_t* pairSums, std::uint8_t* quarter)
{
    // Each pair sum already covers 2 x 2 grey pixels, so four of them cover 4 x 4 pixels and the
    // shift by 4 divides by 16. For example, a block of grey 100 has pair sums of 400, a sum of
    // 1,600 and a mean of 100.
    for (int r = 0; r < kQuarterHeight; ++r) {
        const std::uint16_t* upper = pairSums + static_cast<std::size_t>(2 * r) * kHalfWidth;
        const std::uint16_t* lower = upper + kHalfWidth;
        std::uint8_t* out = quarter + static_cast<std::size_t>(r) * kQuarterWidth;
        for (int c = 0; c < kQuarterWidth; ++c) {
            const int s = upper[2 * c] + upper[2 * c + 1] + lower[2 * c] + lower[2 * c + 1];
            // The largest sum is 4 x 1,020 = 4,080, and 4,080 >> 4 is 255, so the min never clips.
            out[c] = static_cast<std::uint8_t>(std::min(s >> 4, 255));
        }
    }
}

}  // namespace Corvane
