/*
 * Tests the COM-style platform layer: status constants and their macros, GUID comparison, the task
 * allocator with its live-block balance, injected allocation failure and free observer, SHStrDupW
 * built on that allocator, and the per-thread last error. Allocator tests compare
 * TaskAllocatorBalance before and after, so blocks left by other tests do not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/com/com_types.h"
#include "platform/com/last_error.h"
#include "platform/com/task_allocator.h"
#include "platform/com/unknown.h"

using namespace Platform::Com;

TEST(ComTypes, ResultAndStatusValues)
{
    struct Row {
        const char* name;
        std::int32_t value;
        std::uint32_t expected;
    };
    // HRESULT_FROM_WIN32 puts a positive Win32 code under the 0x8007 failure prefix, so 122 (0x7A)
    // becomes 0x8007007A, while 0 stays 0 and a value already negative passes through unchanged.
    const Row rows[] = {
        {"E_INVALIDARG", E_INVALIDARG, 0x80070057u},
        {"E_NOTIMPL", E_NOTIMPL, 0x80004001u},
        {"E_OUTOFMEMORY", E_OUTOFMEMORY, 0x8007000Eu},
        {"E_NOINTERFACE", E_NOINTERFACE, 0x80004002u},
        {"E_FAIL", E_FAIL, 0x80004005u},
        {"CLASS_E_CLASSNOTAVAILABLE", CLASS_E_CLASSNOTAVAILABLE, 0x80040111u},
        {"CLASS_E_NOAGGREGATION", CLASS_E_NOAGGREGATION, 0x80040110u},
        {"S_FALSE", S_FALSE, 1u},
        {"FROM_WIN32(0)", HRESULT_FROM_WIN32(0), 0u},
        {"FROM_WIN32(122)", HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), 0x8007007Au},
        {"FROM_WIN32(534)", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), 0x80070216u},
        {"FROM_WIN32(0x80004005)", HRESULT_FROM_WIN32(0x80004005u), 0x80004005u},  // already a failure code
        {"FROM_NT(LOGON_FAILURE)", HRESULT_FROM_NT(STATUS_LOGON_FAILURE), 0xD000006Du},
        {"FROM_NT(SUCCESS)", HRESULT_FROM_NT(STATUS_SUCCESS), 0x10000000u},
        {"STATUS_ACCOUNT_DISABLED", STATUS_ACCOUNT_DISABLED, 0xC0000072u},
    };
    for (const Row& row : rows) EXPECT_EQ(static_cast<std::uint32_t>(row.value), row.expected) << row.name;
    // HRESULT_FROM_NT sets the 0x10000000 bit, so STATUS_SUCCESS maps to 0x10000000, which still
    // has the top bit clear and so counts as success.
    EXPECT_TRUE(SUCCEEDED(HRESULT_FROM_NT(STATUS_SUCCESS)));
    EXPECT_TRUE(FAILED(HRESULT_FROM_NT(STATUS_NO_SUCH_PACKAGE)));
}

TEST(ComTypes, GuidEquality)
{
    EXPECT_EQ(IID_IUnknown, IID_IUnknown);
    EXPECT_NE(IID_IUnknown, IID_IClassFactory);
    GUID g = IID_IClassFactory;
    g.Data4[7] ^= 1;  // every byte takes part
    EXPECT_NE(g, IID_IClassFactory);
    EXPECT_EQ(GUID_NULL, GUID{});
}

class TaskAllocator : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Both hooks are global, so leaving them set would make a later test's allocations fail or
        // call a stale observer.
        FailTaskAllocation(0);
        SetTaskFreeObserver({});
    }
};

TEST_F(TaskAllocator, CountsLiveBlocksAndAlignsThem)
{
    const long before = TaskAllocatorBalance();
    std::vector<void*> blocks;
    for (std::size_t bytes : {0u, 1u, 15u, 4096u}) {
        void* block = CoTaskMemAlloc(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xAB, bytes);
        blocks.push_back(block);
    }
    EXPECT_EQ(TaskAllocatorBalance(), before + 4);
    for (void* block : blocks) CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(TaskAllocatorBalance(), before);
}

TEST_F(TaskAllocator, InjectedFailureHitsExactlyTheNthAllocation)
{
    const long before = TaskAllocatorBalance();
    // Counting starts at this call, so the third allocation after it fails; the fourth succeeding
    // shows the fault fires only once.
    FailTaskAllocation(3);
    void* first = CoTaskMemAlloc(8);
    void* second = CoTaskMemAlloc(8);
    void* third = CoTaskMemAlloc(8);
    void* fourth = CoTaskMemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    // The failed third block is not freed; the balance returning to its start shows a failed
    // allocation is never counted.
    for (void* b : {first, second, fourth}) CoTaskMemFree(b);
    EXPECT_EQ(TaskAllocatorBalance(), before);
}

TEST_F(TaskAllocator, StringDuplicateCopiesAndFailsCleanly)
{
    // The output is preset to a non-null value so the failure cases below can see it reset to
    // null.
    LPWSTR copy = reinterpret_cast<LPWSTR>(0x1);
    ASSERT_EQ(SHStrDupW(u"홍채 ID", &copy), S_OK);
    EXPECT_EQ(std::u16string(copy), u"홍채 ID");
    CoTaskMemFree(copy);

    copy = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(SHStrDupW(nullptr, &copy), E_INVALIDARG);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(SHStrDupW(u"x", nullptr), E_INVALIDARG);

    const long before = TaskAllocatorBalance();
    // The duplicate's own allocation is the first one after arming, so SHStrDupW must report
    // E_OUTOFMEMORY and leave nothing allocated.
    FailTaskAllocation(1);
    copy = reinterpret_cast<LPWSTR>(0x1);
    EXPECT_EQ(SHStrDupW(u"x", &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(TaskAllocatorBalance(), before);
}

TEST_F(TaskAllocator, FreeObserverSeesTheBlockBeforeItGoes)
{
    std::vector<unsigned char> seen;
    // The observer gets the block and its size while the memory is still readable, so it can copy
    // the contents.
    SetTaskFreeObserver([&](const void* block, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(block);
        seen.assign(p, p + bytes);
    });
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(3));
    block[0] = 1, block[1] = 2, block[2] = 3;
    CoTaskMemFree(block);
    EXPECT_EQ(seen, (std::vector<unsigned char>{1, 2, 3}));
}

TEST(LastError, BelongsToTheCallingThread)
{
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    DWORD other = 1;
    // A new thread starts with ERROR_SUCCESS, and its own SetLastError does not reach the main
    // thread's value.
    std::thread([&] { other = GetLastError(); SetLastError(ERROR_BUFFER_OVERFLOW); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
