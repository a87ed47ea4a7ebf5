// The task allocator: the heap shared by a component and its caller, so that either side frees
// what the other allocated (strings and records handed across an interface). It counts its live
// blocks, and tests can make an allocation fail or look at each block as it is freed.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/com/com_types.h"

namespace Platform {
namespace Com {

// Allocates `bytes` bytes (uncleared; 0 gives a valid empty block). Returns null when memory is
// short or a test made this allocation fail.
void* CoTaskMemAlloc(std::size_t bytes) noexcept;

// Frees a block of CoTaskMemAlloc; null is accepted and ignored. Aborts on a pointer that is not
// such a block (a heap fault that must not go unnoticed).
void CoTaskMemFree(void* block) noexcept;

// Copies the terminated string `source` into a new task block and sets *copy to it. A null
// `source` or `copy` gives E_INVALIDARG, a failed allocation E_OUTOFMEMORY; *copy (when given) is
// null after any failure.
HRESULT SHStrDupW(LPCWSTR source, LPWSTR* copy) noexcept;

// Number of task blocks allocated and not yet freed, in the whole process.
long TaskAllocatorBalance() noexcept;

// Tests: the `nth` allocation from now (1 = the next one) fails; 0 makes none fail.
void FailTaskAllocation(int nth) noexcept;

// Tests: `observer` sees each block (address and size) just before it is freed, for example to
// check that a secret was wiped; an empty function removes the observer.
void SetTaskFreeObserver(std::function<void(const void* block, std::size_t bytes)> observer);

}  // namespace Com
}  // namespace Platform
