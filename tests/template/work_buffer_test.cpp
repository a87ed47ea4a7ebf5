#include <gtest/gtest.h>

#include <vector>

#include "template/work_buffer.h"

using namespace Corvane;

TEST(WorkBuffer, ScrubKeepsOnlyTheLowBitMixedWithThePosition)
{
    std::vector<std::uint8_t> bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::vector<std::uint8_t> before = bytes;
    ScrubWorkBuffer(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], static_cast<std::uint8_t>((before[i] & 1) ^ (i % 256))) << i;
    WipeBuffer(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(600, 0));
    ScrubWorkBuffer(nullptr, 10);
    WipeBuffer(nullptr, 10);

    CWorkBuffer buffer(16, CWorkBuffer::Disposal::Scrub);
    EXPECT_EQ(buffer.size(), 16u);
    for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0);
}
