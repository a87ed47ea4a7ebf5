/*
 * Wraps malloc by placing a header in front of each block that records its size and a mark.
 * CoTaskMemFree uses the mark to reject pointers that did not come from CoTaskMemAlloc, lets the
 * observer see the block, then changes the mark and frees the memory. An atomic counter tracks
 * live blocks for TaskAllocatorBalance, and an atomic countdown makes one chosen allocation fail.
 * SHStrDupW allocates through CoTaskMemAlloc, so its copies are counted and can be failed the same
 * way.
 */
#include "platform/com/task_allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace Platform {
namespace Com {

namespace {

// Each block carries its size and a mark in a header that keeps the caller's part 16-byte aligned.
struct alignas(16) BlockHeader {
    // With alignas(16) the header is 16 bytes, so header + 1 keeps whatever 16-byte alignment
    // malloc gave the allocation.
    std::size_t bytes;
    std::uint64_t mark;
};
constexpr std::uint64_t kLiveMark = 0x6B73615424434F43ull;  // "COC$Task"
constexpr std::uint64_t kFreedMark = 0x6465657246434F43ull;

std::atomic<long> g_liveBlocks{0};
std::atomic<int> g_failCountdown{0};

std::mutex& ObserverLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const void*, std::size_t)>& Observer()
{
    static std::function<void(const void*, std::size_t)> observer;
    return observer;
}

// True when this allocation was chosen to fail by FailTaskAllocation.
bool InjectedFailure()
{
    // After FailTaskAllocation(3), the three calls that follow step the countdown 3→2, 2→1 and
    // 1→0, and only the third returns true. A failed compare_exchange reloads `left`, so
    // concurrent allocations each take exactly one step.
    int left = g_failCountdown.load();
    while (left > 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return false;
}

}  // namespace

void* CoTaskMemAlloc(std::size_t bytes) noexcept
{
    // The size check stops header plus bytes from wrapping around. A failure here consumes no
    // extra countdown step, because the countdown has already been taken.
    if (InjectedFailure() || bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) return nullptr;
    header->bytes = bytes;
    header->mark = kLiveMark;
    g_liveBlocks.fetch_add(1);
    return header + 1;
}

void CoTaskMemFree(void* block) noexcept
{
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    // Any pointer whose header lacks the live mark aborts the process instead of being passed to
    // free.
    if (header->mark != kLiveMark) {
        std::fprintf(stderr, "CoTaskMemFree: %p is not a live task block\n", block);
        std::abort();
    }
    {
        // The observer runs before the mark changes and before free, so it can still read the
        // block's contents.
        std::lock_guard<std::mutex> guard(ObserverLock());
        if (Observer()) Observer()(block, header->bytes);
    }
    header->mark = kFreedMark;
    g_liveBlocks.fetch_sub(1);
    std::free(header);
}

HRESULT SHStrDupW(LPCWSTR source, LPWSTR* copy) noexcept
{
    if (copy) *copy = nullptr;
    if (!source || !copy) return E_INVALIDARG;
    // The count includes the terminator: "ab" gives 3 units, which is 6 bytes.
    const std::size_t units = std::char_traits<char16_t>::length(source) + 1;
    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc(units * sizeof(WCHAR)));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, source, units * sizeof(WCHAR));
    *copy = block;
    return S_OK;
}

long TaskAllocatorBalance() noexcept { return g_liveBlocks.load(); }

// A negative nth is treated as 0, which turns injection off.
void FailTaskAllocation(int nth) noexcept { g_failCountdown.store(nth > 0 ? nth : 0); }

void SetTaskFreeObserver(std::function<void(const void* block, std::size_t bytes)> observer)
{
    std::lock_guard<std::mutex> guard(ObserverLock());
    Observer() = std::move(observer);
}

}  // namespace Com
}  // namespace Platform
