// Sixteen 8-bit lanes at a time through the compiler's generic vector types: one code path that
// becomes SSE2 on x86-64 and plain loops where there is no vector unit (the lane mask alone has an
// SSE2 form and a portable one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Corvane {

// Sixteen unsigned bytes; comparisons give 0 or 0xff per lane.
typedef std::uint8_t ByteVector __attribute__((vector_size(16)));

constexpr int kByteLanes = 16;

// Sixteen bytes from any address.
inline ByteVector LoadBytes(const std::uint8_t* p)
{
    ByteVector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sixteen bytes to any address.
inline void StoreBytes(std::uint8_t* p, ByteVector v) { std::memcpy(p, &v, sizeof v); }

// Every lane set to value.
inline ByteVector SplatBytes(std::uint8_t value) { return ByteVector{} + value; }

// Whether any lane is non-zero.
inline bool AnyLane(ByteVector v)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Whether every lane is 0xff.
inline bool AllLanes(ByteVector v)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// Bit i set where lane i of a mask (lanes 0 or 0xff) is set.
inline std::uint32_t MaskBits(ByteVector mask)
{
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    // Gathers bit 7 of each byte into the top byte, lane 0 lowest.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr std::uint64_t kGather = 0x0002040810204081ULL;
    const auto low = static_cast<std::uint32_t>(((halves[0] & kHighBits) * kGather) >> 56);
    const auto high = static_cast<std::uint32_t>(((halves[1] & kHighBits) * kGather) >> 56);
    return low | (high << 8);
#endif
}

// Lane-wise masks, 0xff where the comparison holds, else 0.
inline ByteVector LessMask(ByteVector a, ByteVector b) { return reinterpret_cast<ByteVector>(a < b); }
inline ByteVector LessEqualMask(ByteVector a, ByteVector b) { return reinterpret_cast<ByteVector>(a <= b); }
inline ByteVector AtLeastMask(ByteVector a, ByteVector b) { return reinterpret_cast<ByteVector>(a >= b); }

inline ByteVector MinBytes(ByteVector a, ByteVector b) { return a < b ? a : b; }
inline ByteVector MaxBytes(ByteVector a, ByteVector b) { return a > b ? a : b; }

// Smallest and largest of n bytes (255 and 0 when n is 0).
inline void ByteRange(const std::uint8_t* p, std::size_t n, std::uint8_t& smallest, std::uint8_t& largest)
{
    ByteVector low = SplatBytes(255), high = SplatBytes(0);
    std::size_t i = 0;
    for (; i + kByteLanes <= n; i += kByteLanes) {
        const ByteVector v = LoadBytes(p + i);
        low = MinBytes(low, v);
        high = MaxBytes(high, v);
    }
    std::uint8_t mn = 255, mx = 0;
    for (int k = 0; k < kByteLanes; ++k) {
        mn = low[k] < mn ? low[k] : mn;
        mx = high[k] > mx ? high[k] : mx;
    }
    for (; i < n; ++i) {
        mn = p[i] < mn ? p[i] : mn;
        mx = p[i] > mx ? p[i] : mx;
    }
    smallest = mn;
    largest = mx;
}

}  // namespace Corvane
