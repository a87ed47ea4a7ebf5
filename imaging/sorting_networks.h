// Compare-exchange networks built at compile time (Batcher's odd-even merge and merge sort) and applied
// to arrays of byte vectors, so that sixteen independent lists are sorted or merged at once with
// straight-line min and max instructions.
#pragma once

#include <cstddef>
#include <utility>

#include "imaging/byte_vectors.h"

namespace Corvane {

// One compare-exchange: wire `low` receives the smaller value, wire `high` the larger.
struct CExchange {
    int low;
    int high;
};

// A network of at most kCapacity exchanges over `wires` wires.
struct CNetwork {
    static constexpr int kCapacity = 160;
    CExchange exchanges[kCapacity] = {};
    int size = 0;
    int wires = 0;

    constexpr void Add(int low, int high) { exchanges[size++] = CExchange{low, high}; }
};

namespace detail {

// Batcher's odd-even merge of the sorted halves of wires [lo, hi] (inclusive; a power of two of them)
// taken every r-th wire.
constexpr void OddEvenMerge(CNetwork& net, int lo, int hi, int r)
{
    const int step = r * 2;
    if (step < hi - lo) {
        OddEvenMerge(net, lo, hi, step);
        OddEvenMerge(net, lo + r, hi, step);
        for (int i = lo + r; i < hi - r; i += step) net.Add(i, i + r);
    } else {
        net.Add(lo, lo + r);
    }
}

// Batcher's odd-even merge sort of wires [lo, hi] (inclusive; a power of two of them).
constexpr void OddEvenMergeSort(CNetwork& net, int lo, int hi)
{
    if (hi - lo < 1) return;
    const int mid = lo + (hi - lo) / 2;
    OddEvenMergeSort(net, lo, mid);
    OddEvenMergeSort(net, mid + 1, hi);
    OddEvenMerge(net, lo, hi, 1);
}

constexpr int PowerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// Keeps the exchanges of full whose wires both lie in [first, first + count), renumbered from 0. Used
// with padding wires that hold -infinity below the range or +infinity above it: an exchange touching
// one of them never moves a value, so dropping it changes nothing.
constexpr CNetwork Restrict(const CNetwork& full, int first, int count)
{
    CNetwork net;
    net.wires = count;
    for (int i = 0; i < full.size; ++i) {
        const CExchange e = full.exchanges[i];
        if (e.low >= first && e.high < first + count) net.Add(e.low - first, e.high - first);
    }
    return net;
}

}  // namespace detail

// Sorts wires 0 .. n - 1 ascending.
constexpr CNetwork SortingNetwork(int n)
{
    CNetwork full;
    detail::OddEvenMergeSort(full, 0, detail::PowerOfTwoAtLeast(n) - 1);
    return detail::Restrict(full, 0, n);  // the missing top wires stand for +infinity
}

// Merges the ascending wires 0 .. m - 1 and m .. m + n - 1 into ascending wires 0 .. m + n - 1.
constexpr CNetwork MergingNetwork(int m, int n)
{
    // The first list sits at the top of the lower half (-infinity below it), the second at the bottom
    // of the upper half (+infinity above it).
    const int half = detail::PowerOfTwoAtLeast(m > n ? m : n);
    CNetwork full;
    detail::OddEvenMerge(full, 0, 2 * half - 1, 1);
    return detail::Restrict(full, half - m, m + n);
}

inline void CompareExchange(ByteVector& low, ByteVector& high)
{
    const ByteVector a = low;
    low = MinBytes(a, high);
    high = MaxBytes(a, high);
}

namespace detail {

template <const CNetwork& Net, std::size_t... I>
inline void ApplyExchanges(ByteVector* v, std::index_sequence<I...>)
{
    (CompareExchange(v[Net.exchanges[I].low], v[Net.exchanges[I].high]), ...);
}

}  // namespace detail

// Runs the network on v[0 .. Net.wires - 1], each vector lane on its own.
template <const CNetwork& Net>
inline void ApplyNetwork(ByteVector* v)
{
    detail::ApplyExchanges<Net>(v, std::make_index_sequence<static_cast<std::size_t>(Net.size)>{});
}

}  // namespace Corvane
