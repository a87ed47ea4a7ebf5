// The compare-exchange networks checked by the 0-1 principle: a network that sorts (or merges) every
// input of zeros and ones sorts (or merges) every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "imaging/byte_vectors.h"
#include "imaging/sorting_networks.h"

using namespace Corvane;

namespace {

// Runs the exchanges in order on a copy of the wires. After each exchange the lower-indexed wire
// holds the smaller value, so a sorting network must leave the copy ascending.
std::vector<int> RunNetwork(const CNetwork& net, std::vector<int> wires)
{
    for (int i = 0; i < net.size; ++i) {
        const CExchange e = net.exchanges[i];
        if (wires[e.low] > wires[e.high]) std::swap(wires[e.low], wires[e.high]);
    }
    return wires;
}

// The zeros-and-ones input of `bits` over n wires.
std::vector<int> BitsOf(unsigned bits, int n)
{
    std::vector<int> wires(static_cast<std::size_t>(n));
    // Bit i becomes wire i: bits 5 over 3 wires gives {1, 0, 1}.
    for (int i = 0; i < n; ++i) wires[static_cast<std::size_t>(i)] = (bits >> i) & 1;
    return wires;
}

}  // namespace

TEST(SortingNetworks, SortEveryZeroOneInput)
{
    for (int n = 1; n <= 16; ++n) {
        const CNetwork net = SortingNetwork(n);
        ASSERT_EQ(net.wires, n);
        // All 2^n inputs are tried, which is 65536 at n = 16.
        for (unsigned bits = 0; bits < (1u << n); ++bits) {
            const std::vector<int> out = RunNetwork(net, BitsOf(bits, n));
            ASSERT_TRUE(std::is_sorted(out.begin(), out.end())) << n << " wires, input " << bits;
        }
    }
}

TEST(SortingNetworks, TooLargeNetworksAreRefused)
{
    // The sort builds at 34 wires and throws length_error at 40, while a 32 + 32 merge still
    // builds with 64 wires.
    EXPECT_EQ(SortingNetwork(34).wires, 34);
    EXPECT_THROW(SortingNetwork(40), std::length_error);
    EXPECT_EQ(MergingNetwork(32, 32).wires, 64);
}

TEST(SortingNetworks, MergeEverySortedZeroOnePair)
{
    // A sorted 0-1 list is given by its number of zeros.
    for (int m = 1; m <= 28; ++m)
        for (int n = 1; n <= 28; ++n) {
            const CNetwork net = MergingNetwork(m, n);
            ASSERT_EQ(net.wires, m + n);
            ASSERT_LE(net.size, CNetwork::kCapacity);
            // Each sorted half is set only by its zero count, so (m + 1)(n + 1) inputs cover every
            // case, which is 841 at m = n = 28.
            for (int zerosA = 0; zerosA <= m; ++zerosA)
                for (int zerosB = 0; zerosB <= n; ++zerosB) {
                    std::vector<int> wires;
                    for (int i = 0; i < m; ++i) wires.push_back(i < zerosA ? 0 : 1);
                    for (int i = 0; i < n; ++i) wires.push_back(i < zerosB ? 0 : 1);
                    const std::vector<int> out = RunNetwork(net, wires);
                    ASSERT_TRUE(std::is_sorted(out.begin(), out.end()))
                        << m << " + " << n << " with " << zerosA << " and " << zerosB << " zeros";
                }
        }
}

TEST(SortingNetworks, VectorLanesAreSortedIndependently)
{
    // ApplyNetwork takes the network as a template argument, so SortingNetwork must run at compile
    // time here.
    static constexpr CNetwork kSeven = SortingNetwork(7);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grey(0, 255);
    ByteVector v[7];
    std::uint8_t lanes[7][kByteLanes];
    for (int i = 0; i < 7; ++i) {
        // A first draw divisible by 4 puts a 7 in the lane, so ties between vectors are common;
        // otherwise a second draw gives the value.
        for (auto& lane : lanes[i]) lane = static_cast<std::uint8_t>(grey(random) % 4 == 0 ? 7 : grey(random));
        v[i] = LoadBytes(lanes[i]);
    }
    ApplyNetwork<kSeven>(v);
    // Each lane position across the seven vectors is its own seven-value sort, checked against
    // std::sort of that column.
    for (int lane = 0; lane < kByteLanes; ++lane) {
        std::vector<int> expected;
        for (int i = 0; i < 7; ++i) expected.push_back(lanes[i][lane]);
        std::sort(expected.begin(), expected.end());
        for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i][lane], expected[static_cast<std::size_t>(i)]) << "lane " << lane;
    }
}

TEST(ByteVectors, LaneMasksAndRange)
{
    for (std::uint32_t bits = 0; bits < (1u << 16); bits += 7) {
        ByteVector mask{};
        // Lane i is all ones exactly when bit i is set, so MaskBits must give back the same bits.
        for (int i = 0; i < kByteLanes; ++i) mask[i] = (bits >> i) & 1 ? 0xff : 0;
        ASSERT_EQ(MaskBits(mask), bits);
        EXPECT_EQ(AnyLane(mask), bits != 0);
        EXPECT_EQ(AllLanes(mask), bits == 0xffff);
    }
    EXPECT_EQ(MaskBits(SplatBytes(0xff)), 0xffffu);

    // Lengths around the vector width, the extremes in the tail or in the vector part.
    std::vector<std::uint8_t> bytes(40, 100);
    // The lengths fall below, at and past the 16-lane width, so both the vector loop and the byte
    // tail are exercised.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 40u}) {
        std::uint8_t low = 0, high = 0;
        ByteRange(bytes.data(), n, low, high);
        // With no bytes read, low stays at 255 and high at 0, the starting points of a minimum and
        // a maximum.
        EXPECT_EQ(low, n == 0 ? 255 : 100);
        EXPECT_EQ(high, n == 0 ? 0 : 100);
    }
    // Byte 3 lies in the first vector block and byte 38 in the tail past 32, so each part must add
    // its extreme.
    bytes[3] = 2;
    bytes[38] = 250;
    std::uint8_t low = 0, high = 0;
    ByteRange(bytes.data(), bytes.size(), low, high);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 250);
}
