/*
 * Checks that key memory blocks come back zeroed and kept out of core dumps, using an ordinary
 * heap vector as the contrast. It also checks that Platform::KeyText keeps its characters in such
 * memory as it grows and when it is copied.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/os/key_memory.h"
#include "testsupport/core_dump_flags.h"

using Corvane::testsupport::LeftOutOfCoreDumps;

TEST(KeyMemory, BlocksAreZeroedAndLeftOutOfCoreDumps)
{
    // The sizes include zero, so a zero-byte request must still return a non-null block that
    // FreeKeyMemory accepts with the same size.
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{32}, std::size_t{4096}, std::size_t{10000}}) {
        auto* block = static_cast<unsigned char*>(Platform::AllocateKeyMemory(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0) << bytes << " at " << i;
        EXPECT_TRUE(LeftOutOfCoreDumps(block)) << bytes;
        // The last byte is checked too, so the whole length is excluded and not just the start.
        // Zero is skipped because block + bytes - 1 would point before the block.
        if (bytes > 0) {
            EXPECT_TRUE(LeftOutOfCoreDumps(block + bytes - 1)) << bytes;
        }
        Platform::FreeKeyMemory(block, bytes);
    }
    // The ordinary heap is dumped: the check tells the two apart.
    const std::vector<std::uint8_t> ordinary(64);
    EXPECT_FALSE(LeftOutOfCoreDumps(ordinary.data()));
}

TEST(KeyMemory, AKeyTextStaysInKeyMemoryAsItGrows)
{
    Platform::KeyText text;
    text.reserve(16);  // past the short-text buffer inside the object
    int moves = 0;
    for (int i = 0; i < 5000; ++i) {
        const char* before = text.data();
        text += static_cast<char>('a' + i % 26);
        // An unchanged data pointer means the character fitted in place; only a move to a new
        // block needs checking again.
        if (text.data() == before) continue;
        ++moves;  // grown into a new block
        ASSERT_TRUE(LeftOutOfCoreDumps(text.data())) << "at length " << text.size();
    }
    // More than three moves shows the loop really checked freshly grown blocks rather than one
    // buffer.
    EXPECT_GT(moves, 3);
    const Platform::KeyText copy = text;
    EXPECT_TRUE(LeftOutOfCoreDumps(copy.data()));
    EXPECT_EQ(copy, text);
}
