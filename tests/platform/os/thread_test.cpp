/*
 * Tests the thread wrapper's life cycle, plus aligned allocation and module folder lookup. A
 * CThread holds one body at a time: Start runs it, Join or WaitForEnd wait for it, and Abandon
 * lets it go. Start is refused until a Join has released the previous body. The trace sink is
 * process-wide state: the abandon test sets it and clears it again before its captured vector goes
 * out of scope.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/event.h"
#include "platform/os/memory.h"
#include "platform/os/module.h"
#include "platform/os/thread.h"
#include "platform/os/trace.h"

using namespace Platform;

TEST(Thread, RunsBodyNamedAndJoins)
{
    CThread thread;
    std::atomic<std::uint32_t> seenId{0};
    char name[32] = {};
    // The body writes to the test's locals; Join below waits for the body before the test reads
    // them.
    ASSERT_TRUE(thread.Start(
        [&] {
            seenId = CurrentThreadId();
            pthread_getname_np(pthread_self(), name, sizeof name);
        },
        "capture listener"));
    const std::uint32_t id = thread.Id();
    EXPECT_NE(id, 0u);
    // While a body is held, a second Start returns false and leaves the first thread running.
    EXPECT_FALSE(thread.Start([] {}, "second"));  // one thread at a time
    ASSERT_TRUE(thread.Join(kInfinite));
    EXPECT_EQ(seenId.load(), id);
    EXPECT_NE(id, CurrentThreadId());
    EXPECT_STREQ(name, "capture listene");  // the OS keeps 15 characters
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_TRUE(thread.Start([] {}, ""));  // reusable after a join
    EXPECT_TRUE(thread.Join(1000));
}

TEST(Thread, JoinTimesOutThenAbandonTracesAndDetaches)
{
    std::vector<std::string> lines;
    // The sink receives every trace line in the process until it is cleared, so it must be reset
    // before the vector it appends to is destroyed.
    SetTraceSink([&](const std::string& s) { lines.push_back(s); });

    // The release event outlives the thread: an abandoned thread may still use what it was given.
    auto release = std::make_shared<CEvent>(true, false);
    CThread thread;
    ASSERT_TRUE(thread.Start([release] { release->Wait(kInfinite); }, "stuck"));
    // The body blocks on the event, so Join gives up after 30 ms and returns false; the thread
    // stays held and unfinished.
    EXPECT_FALSE(thread.Join(30));
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_FALSE(thread.HasEnded());
    // Abandon writes exactly one trace line naming the reason and the quoted thread name, and
    // stops holding the thread while its body still runs.
    thread.Abandon("test");
    EXPECT_FALSE(thread.IsStarted());
    // The lambda's copy of the shared pointer keeps the event alive, so setting it here lets the
    // detached body return.
    release->Set();
    SetTraceSink({});

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("test"), std::string::npos);
    EXPECT_NE(lines[0].find("\"stuck\""), std::string::npos);
}

TEST(Thread, WaitForEndKeepsTheThreadHeldUntilJoined)
{
    CThread thread;
    ASSERT_TRUE(thread.Start([] {}, "short"));
    // WaitForEnd only waits for the body to finish: the thread stays held, so Start is still
    // refused until Join.
    ASSERT_TRUE(thread.WaitForEnd(2000));
    EXPECT_TRUE(thread.HasEnded());
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_FALSE(thread.Start([] {}, "refused"));
    // The body has already ended, so a zero timeout is enough for Join to succeed.
    EXPECT_TRUE(thread.Join(0));
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(thread.WaitForEnd(0));  // nothing held
}

TEST(Thread, JoinOnItselfReturnsFalseAtOnce)
{
    CThread thread;
    CEvent started(true, false);
    CEvent proceed(true, false);
    std::atomic<int> selfJoin{-1};
    std::atomic<bool> isCurrent{false};
    ASSERT_TRUE(thread.Start(
        [&] {
            // The body waits until the test thread has returned from Start before it asks about
            // its own thread.
            started.Wait(kInfinite);
            isCurrent = thread.IsCurrent();
            // A self-join comes back false at once instead of waiting for itself forever; it is
            // recorded as 0.
            selfJoin = thread.Join(kInfinite) ? 1 : 0;
            proceed.Set();
        },
        "self"));
    started.Set();
    // proceed is set only after the self-join returns, so getting the signal within 2 s shows that
    // the self-join did not block.
    ASSERT_EQ(proceed.Wait(2000), kWaitSignalled);
    EXPECT_TRUE(thread.Join(2000));
    EXPECT_TRUE(isCurrent.load());
    EXPECT_EQ(selfJoin.load(), 0);
}

TEST(Memory, BlocksAreSixteenByteAligned)
{
    // The sizes are a single byte, one byte past a 16-byte unit, and a large block.
    for (std::size_t bytes : {std::size_t{1}, std::size_t{17}, std::size_t{921600}}) {
        void* block = AlignedAlloc16(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        AlignedFree(block);
    }
    // A zero-byte request gives nullptr, and freeing nullptr must not fail.
    EXPECT_EQ(AlignedAlloc16(0), nullptr);
    AlignedFree(nullptr);
}

TEST(Module, FolderOfTheTestProgram)
{
    char exe[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the size - 1 limit keep one in place.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected(exe);
    // Everything from the last slash onward is cut, so "/x/tests/prog" becomes "/x/tests", with no
    // trailing slash.
    expected.erase(expected.rfind('/'));
    EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&ModuleFolder)), expected);
    EXPECT_EQ(ProgramFolder(), expected);

    // An address in a shared library gives that library's folder.
    const std::string libc = ModuleFolder(reinterpret_cast<const void*>(&dladdr));
    EXPECT_FALSE(libc.empty());
    EXPECT_NE(libc, expected);
    EXPECT_EQ(ModuleFolder(nullptr), "");
}
