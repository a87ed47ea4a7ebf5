// 16-byte-aligned heap blocks (the vectorised image reductions need this alignment).
#pragma once

#include <cstddef>

namespace Platform {

// Allocates `bytes` bytes aligned to 16, uncleared. Returns null when `bytes` is 0 or memory is short.
void* AlignedAlloc16(std::size_t bytes) noexcept;

// Releases a block from AlignedAlloc16; null is accepted and ignored.
void AlignedFree(void* block) noexcept;

}  // namespace Platform
