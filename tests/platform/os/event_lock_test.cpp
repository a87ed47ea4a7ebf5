/*
 * Checks the Platform event, recursive lock and clock primitives. Auto-reset events release one
 * wait per signal, manual-reset events stay signalled for every waiter until Reset, and timed
 * waits expire or wake on a signal from another thread. The lock re-enters only for its owner, and
 * the tick and high-resolution counters agree. Wait(0) polls without blocking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/lock.h"

using namespace Platform;

TEST(Event, AutoResetReleasesOneWaitPerSignal)
{
    // The arguments are manual reset and initial state, as the cases below bear out.
    CEvent event(false, false);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    event.Set();
    event.Set();  // a second signal before the wake counts as one
    EXPECT_EQ(event.Wait(0), kWaitSignalled);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);

    CEvent initially(false, true);
    EXPECT_EQ(initially.Wait(0), kWaitSignalled);
    EXPECT_EQ(initially.Wait(0), kWaitTimeout);
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    CEvent event(true, false);
    event.Set();
    EXPECT_EQ(event.Wait(0), kWaitSignalled);
    EXPECT_EQ(event.Wait(10), kWaitSignalled);
    event.Reset();
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
}

TEST(Event, TimedWaitExpiresAndWakesOnSignalFromAnotherThread)
{
    CEvent event(false, false);
    const auto before = TickCount();
    EXPECT_EQ(event.Wait(50), kWaitTimeout);
    // 45 rather than 50 leaves room for the tick counter's granularity.
    EXPECT_GE(TickCount() - before, 45u);

    std::thread setter([&] { event.Set(); });
    // Whether the other thread sets before or after the wait starts, the signal persists until
    // consumed, so the infinite wait returns.
    EXPECT_EQ(event.Wait(kInfinite), kWaitSignalled);
    setter.join();
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    CEvent event(true, false);
    std::atomic<int> woken{0};
    // A 2 s bound turns a missed wake into a failure rather than a hang.
    std::thread a([&] { if (event.Wait(2000) == kWaitSignalled) ++woken; });
    std::thread b([&] { if (event.Wait(2000) == kWaitSignalled) ++woken; });
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(RecursiveLock, OwnerReentersOthersCannotTry)
{
    CRecursiveLock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());  // re-entry by the owner
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = lock.TryEnter(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    // Two Leaves match Enter plus the owner's TryEnter; only after both may another thread enter.
    lock.Leave();
    lock.Leave();
    std::thread after([&] {
        otherGotIt = lock.TryEnter();
        if (otherGotIt) lock.Leave();
    });
    after.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(Clock, CountersAdvanceMonotonically)
{
    EXPECT_GT(HighResolutionFrequency(), 0);
    // The counter is read between two pairs of tick readings: its seconds lie between the inner and the outer
    // tick span (each read to the millisecond), however long the sleep takes on a busy machine.
    const auto outerStart = TickCount();
    const auto counter = HighResolutionCounter();
    const auto tick = TickCount();
    Sleep(20);
    Sleep(0);
    const auto tickEnd = TickCount();
    const auto counterEnd = HighResolutionCounter();
    const auto outerEnd = TickCount();
    EXPECT_GE(tickEnd - tick, 19u);
    const double seconds = double(counterEnd - counter) / double(HighResolutionFrequency());
    EXPECT_GE(seconds, 0.019);
    // If the ticks read 20 ms inside and 22 ms outside, the counter's span must lie between 0.019
    // and 0.023 seconds.
    EXPECT_GT(seconds, (double(tickEnd - tick) - 1.0) / 1000.0);
    EXPECT_LT(seconds, (double(outerEnd - outerStart) + 1.0) / 1000.0);
}
