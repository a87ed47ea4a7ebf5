// Compare-exchange networks built at compile time (Batcher's odd-even merge and merge sort) and applied
// to arrays of byte vectors, so that sixteen independent lists are sorted or merged at once with
// straight-line min and max instructions.
#pragma once

#include <cstddef>
#include <stdexcept>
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
    static constexpr int kCapacity = 256;
    CExchange exchanges[kCapacity] = {};
    int size = 0;
    int wires = 0;

    // Appends an exchange; raises std::length_error (a compile error for a network built at compile
    // time) beyond the capacity.
    constexpr void Add(int low, int high)
    {
        if (size >= kCapacity) throw std::length_error("compare-exchange network too large");
        exchanges[size++] = CExchange{low, high};
    }
};

namespace detail {

// Collects the exchanges of a network built on padded wires that lie within [first, first + count),
// renumbered from 0. The padding wires hold -infinity below the range or +infinity above it: an
// exchange touching one of them never moves a value, so dropping it changes nothing.
struct CRestrictedNetwork {
    CNetwork net;
    int first = 0;
    int count = 0;

    constexpr CRestrictedNetwork(int firstWire, int wireCount) : first(firstWire), count(wireCount)
    {
        net.wires = wireCount;
    }
    constexpr void Add(int low, int high)
    {
        if (low >= first && high < first + count) net.Add(low - first, high - first);
    }
};

// Batcher's odd-even merge of the sorted halves of wires [lo, hi] (inclusive; a power of two of them)
// taken every r-th wire.
constexpr void OddEvenMerge(CRestrictedNetwork& net, int lo, int hi, int r)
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
constexpr void OddEvenMergeSort(CRestrictedNetwork& net, int lo, int hi)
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

}  // namespace detail

// Sorts wires 0 .. n - 1 ascending. Raises std::length_error when the network needs more than
// CNetwork::kCapacity exchanges (beyond 34 wires).
constexpr CNetwork SortingNetwork(int n)
{
    detail::CRestrictedNetwork net(0, n);  // the missing top wires stand for +infinity
    detail::OddEvenMergeSort(net, 0, detail::PowerOfTwoAtLeast(n) - 1);
    return net.net;
}

// Merges the ascending wires 0 .. m - 1 and m .. m + n - 1 into ascending wires 0 .. m + n - 1. Raises
// std::length_error when the network needs more than CNetwork::kCapacity exchanges (lists of up to 32
// always fit).
constexpr CNetwork MergingNetwork(int m, int n)
{
    // The first list sits at the top of the lower half (-infinity below it), the second at the bottom
    // of the upper half (+infinity above it).
    const int half = detail::PowerOfTwoAtLeast(m > n ? m : n);
    detail::CRestrictedNetwork net(half - m, m + n);
    detail::OddEvenMerge(net, 0, 2 * half - 1, 1);
    return net.net;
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
