/*
 * Runs the selection-side thread wrapper, CThreadWin, through start, stop, restart and
 * abandonment, using the flag payloads as the thread body. Each test starts the wrapper with a
 * payload and passes the wrapper itself as Run's argument, so the payload can reach the wrapper's
 * event. The test then drives the payload by setting flag bits and signalling that event. `Send`
 * keeps the required order: flags are set first, then the signal is raised. The payload's `woke`
 * event replaces sleeps with bounded waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/threads/selection_threads.h"
#include "platform/os/clock.h"
#include "platform/os/trace.h"
#include "test_payloads.h"

using namespace Corvane;
using Payload = ThreadsTest::FlagPayload<IThread_Proc, CThreadWin>;
using Stuck = ThreadsTest::StuckPayload<IThread_Proc>;

namespace {

// The flags are set before the signal, so the woken payload already sees them when it tests the
// flag word.
void Send(CThreadWin& thread, std::uint32_t flags)
{
    thread.GetEvent()->SetFlags(flags);
    thread.GetEvent()->Set();
}

}  // namespace

TEST(SelectionThread, StartsRunningAndStopsOnQuit)
{
    Payload payload;
    CThreadWin thread;
    EXPECT_FALSE(thread.IsRunning());
    // Start refuses a null payload. Its third argument becomes the thread's name.
    EXPECT_FALSE(thread.Start(nullptr, &thread, "GoodImage"));
    ASSERT_TRUE(thread.Start(&payload, &thread, "GoodImage"));
    EXPECT_STREQ(thread.GetName(), "GoodImage");
    // The event is named after the thread with "_Data Event" appended; an empty thread name gives
    // just "Data Event".
    EXPECT_STREQ(static_cast<CEventWin*>(thread.GetEvent())->GetName(), "GoodImage_Data Event");
    EXPECT_TRUE(thread.IsRunning());
    // A second Start while the thread runs is refused.
    EXPECT_FALSE(thread.Start(&payload, &thread, "CheckDistance"));

    Send(thread, kThreadFlagData);  // no paused start on this side
    // Bounded wait for the payload to handle the wake: one data flag gives one unit of work and no
    // paused wakes.
    ASSERT_TRUE(payload.WaitWake());
    EXPECT_EQ(payload.work.load(), 1);
    EXPECT_EQ(payload.pausedWakes.load(), 0);

    // The payload records sawQuit only when it finds kThreadFlagQuit, so Stop must have set that
    // flag and signalled the event.
    EXPECT_TRUE(thread.Stop(2000));
    EXPECT_TRUE(payload.sawQuit.load());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.GetHandle()->IsStarted());
    // After Stop the event has no handle, so Wait returns -1.
    EXPECT_EQ(thread.GetEvent()->Wait(0), -1);
    EXPECT_FALSE(thread.WasAbandoned());
}

TEST(SelectionThread, IsRunningTurnsFalseWhenRunReturns)
{
    Payload payload;
    CThreadWin thread;
    ASSERT_TRUE(thread.Start(&payload, &thread, ""));
    EXPECT_STREQ(static_cast<CEventWin*>(thread.GetEvent())->GetName(), "Data Event");
    // kFlagEnd makes Run return on its own, without a quit, so IsRunning turns false while the
    // wrapper still holds the ended thread.
    Send(thread, ThreadsTest::kFlagEnd);
    ASSERT_TRUE(thread.GetHandle()->WaitForEnd(2000));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(payload.sawQuit.load());

    // The ended thread is still held until stopped; then the wrapper can start again.
    EXPECT_FALSE(thread.Start(&payload, &thread, "CheckDistance"));
    // RequestStop(0) returns true for a thread whose Run has already returned.
    EXPECT_TRUE(thread.RequestStop(0));
    EXPECT_TRUE(thread.Stop(2000));
    Payload second;
    ASSERT_TRUE(thread.Start(&second, &thread, "CheckDistance"));
    // The restarted thread's event begins with an empty flag word.
    EXPECT_EQ(thread.GetEvent()->TestFlags(0xFFFFFFFFu), 0u);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop(2000));
    EXPECT_TRUE(second.sawQuit.load());
}

TEST(SelectionThread, StopLeavesAThreadThatIgnoresQuitRunningAfterTheLastSecond)
{
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    Stuck payload;
    {
        CThreadWin thread;
        // The stuck payload ignores Run's argument, so a null wrapper pointer does no harm here.
        ASSERT_TRUE(thread.Start(&payload, nullptr, "GoodImage"));
        // The thread never ends, so RequestStop(20) returns false.
        EXPECT_FALSE(thread.RequestStop(20));
        const auto before = Platform::TickCount();
        // Stop(50) gives up only after waiting at least 1040 ms. It then drops the thread, reports
        // it as abandoned and writes one trace line.
        EXPECT_FALSE(thread.Stop(50));
        const auto waited = Platform::TickCount() - before;
        EXPECT_GE(waited, 1040u);
        EXPECT_LT(waited, testsupport::WaitBoundMs(4000)) << "it gives up after the last second";
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.WasAbandoned());
        EXPECT_FALSE(thread.GetHandle()->IsStarted());
    }
    Platform::SetTraceSink({});
    ASSERT_EQ(lines.size(), 1u);
    // The single trace line names the abandoned thread in quotes.
    EXPECT_NE(lines[0].find("\"GoodImage\""), std::string::npos);
    // Run is released only after the wrapper is destroyed; the payload's shared events stay valid
    // for the still-running thread.
    EXPECT_TRUE(payload.ReleaseAndWait());
}

TEST(SelectionThread, DestructorStopsARunningThread)
{
    Payload payload;
    {
        CThreadWin thread;
        ASSERT_TRUE(thread.Start(&payload, &thread, "CheckDistance"));
    }
    // Destroying a wrapper with a running thread stops it by quitting, which the payload records.
    EXPECT_TRUE(payload.sawQuit.load());
}
