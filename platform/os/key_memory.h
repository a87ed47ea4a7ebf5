// Memory for key material (cipher keys, the secret texts they are made from): pages of its own that a core
// dump leaves out (MADV_DONTDUMP), wiped before they go back to the system.
//
// Every block takes whole pages, so nothing else shares them and a block that grows never leaves a copy
// behind in the ordinary heap. Meant for few, short buffers.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace Platform {

// Leaves no dump of this process to anyone, so that none can hold a key or a password: neither a core file
// nor the memory the kernel hands a crash collector when core_pattern pipes to one (whatever the limit, but
// for 1). Sets the core file size limit, soft and hard, to 1, which stops both (a file needs a page); the
// programs it starts inherit it. Where 1 cannot be set (an inherited hard limit of 0 that an unprivileged
// process cannot raise, or a refused change), makes the process non-dumpable instead (PR_SET_DUMPABLE 0,
// which no dump passes, until its next exec; its /proc/PID/exe is then hidden from every other process that
// is not root, its own user's included). False, with the one-line `reason` when one is given, when neither
// can be done.
bool DisableCoreDumps(std::string* reason = nullptr);

// Allocates `bytes` bytes (a block of 0 bytes takes one page) on pages of their own, zero-filled and marked
// to stay out of core dumps. Raises std::bad_alloc when no pages can be mapped. A kernel that cannot mark
// them still gives the block (the programs also switch core dumps off).
void* AllocateKeyMemory(std::size_t bytes);

// Wipes and returns a block from AllocateKeyMemory made with the same `bytes`; null is ignored.
void FreeKeyMemory(void* block, std::size_t bytes) noexcept;

// A standard allocator over AllocateKeyMemory, for containers that hold key material.
template <class T>
struct KeyMemoryAllocator {
    using value_type = T;
    KeyMemoryAllocator() noexcept = default;
    template <class U>
    KeyMemoryAllocator(const KeyMemoryAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateKeyMemory(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeKeyMemory(block, count * sizeof(T)); }
    template <class U>
    bool operator==(const KeyMemoryAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const KeyMemoryAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A text held in key memory. Texts of up to 15 characters live inside the object itself (the library's
// short-text buffer): reserve more before filling one that must stay out of core dumps.
using KeyText = std::basic_string<char, std::char_traits<char>, KeyMemoryAllocator<char>>;

}  // namespace Platform
