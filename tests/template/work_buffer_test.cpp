/*
 * Checks that WipeBuffer zeroes exactly the range it is given, at odd starts and lengths and at
 * the template sizes, that it accepts a null pointer, and that a new CWorkBuffer starts zeroed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "template/work_buffer.h"

using namespace Corvane;

TEST(WorkBuffer, WipeClearsExactlyTheBytesItIsGiven)
{
    // Starts and lengths around word and vector widths, and the sizes the template code frees.
    const struct {
        std::size_t offset, length;
    } cases[] = {{0, 1}, {1, 7}, {3, 8}, {5, 31}, {7, 33}, {0, 579}, {1, 7479}, {0, 7536}};
    for (const auto& c : cases) {
        // The bytes before the range and eight guard bytes after it keep 0xA5, so a write past
        // either end shows.
        std::vector<std::uint8_t> bytes(c.offset + c.length + 8, 0xA5);
        WipeBuffer(bytes.data() + c.offset, c.length);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.length;
            ASSERT_EQ(bytes[i], inside ? 0 : 0xA5) << "byte " << i << " of " << c.offset << "+" << c.length;
        }
    }
    WipeBuffer(nullptr, 10);

    CWorkBuffer buffer(16);
    EXPECT_EQ(buffer.size(), 16u);
    for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0);
}
