/*
 * Gives 16-byte-aligned blocks through posix_memalign, turning its error code into null; plain
 * free releases them.
 */
#include "platform/os/memory.h"

#include <cstdlib>

namespace Platform {

void* AlignedAlloc16(std::size_t bytes) noexcept
{
    if (bytes == 0) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, 16, bytes) != 0) return nullptr;
    return block;
}

void AlignedFree(void* block) noexcept { std::free(block); }

}  // namespace Platform
