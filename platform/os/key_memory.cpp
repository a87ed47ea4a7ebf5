#include "platform/os/key_memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

std::size_t PageBytes()
{
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return page;
}

// Whole pages for `bytes` bytes, at least one; 0 when the count would overflow.
std::size_t MappedBytes(std::size_t bytes)
{
    const std::size_t page = PageBytes();
    if (bytes > static_cast<std::size_t>(-1) - page) return 0;
    return bytes == 0 ? page : (bytes + page - 1) / page * page;
}

}  // namespace

bool DisableCoreDumps(std::string* reason)
{
    // 1, not 0: the kernel hands a collector the whole memory under limit 0.
    const struct rlimit noDump = {1, 1};
    if (::setrlimit(RLIMIT_CORE, &noDump) == 0) return true;
    const int limitError = errno;
    // A limit left at 0 (or higher) would still let a collector have the memory. Only here: other copies of
    // a program and the tile find it by /proc/PID/exe, which a non-dumpable process hides from them.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return true;
    if (reason)
        *reason = std::string("the core file size limit cannot be set to 1 (") + std::strerror(limitError) +
                  ") nor the process made non-dumpable: " + std::strerror(errno);
    return false;
}

void* AllocateKeyMemory(std::size_t bytes)
{
    const std::size_t mapped = MappedBytes(bytes);
    if (mapped == 0) throw std::bad_alloc();
    void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    // Anonymous pages come zero-filled. Kept out of core dumps; a failure leaves them as ordinary pages.
    ::madvise(block, mapped, MADV_DONTDUMP);
    return block;
}

void FreeKeyMemory(void* block, std::size_t bytes) noexcept
{
    if (!block) return;
    const std::size_t mapped = MappedBytes(bytes);
    ::explicit_bzero(block, mapped);  // a wipe the compiler cannot drop
    ::munmap(block, mapped);
}

}  // namespace Platform
