#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/threads/camera_threads.h"
#include "platform/os/clock.h"
#include "platform/os/trace.h"
#include "test_payloads.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace CameraThreadTests {

using namespace Corvane;
using Vextor3Camera::CThreadWin;
using Payload = ThreadsTest::FlagPayload<Vextor3Camera::IThread_Proc, CThreadWin>;
using Stuck = ThreadsTest::StuckPayload<Vextor3Camera::IThread_Proc>;

namespace {

const char* EventName(CThreadWin& thread)
{
    return static_cast<Vextor3Camera::CEventWin*>(thread.GetEvent())->GetName();
}

void Send(CThreadWin& thread, std::uint32_t flags)
{
    thread.GetEvent()->SetFlags(flags);
    thread.GetEvent()->Set();
}

}  // namespace

TEST(CameraThread, StartsPausedAndWorksOnlyOnceResumed)
{
    Payload payload;
    CThreadWin thread;
    ASSERT_TRUE(thread.Start(&payload, false, &thread, 0, "capture listener"));
    EXPECT_STREQ(thread.GetName(), "capture listener");
    EXPECT_STREQ(EventName(thread), "capture listener_Event");
    EXPECT_NE(thread.GetThreadId(), 0u);

    // The first wait returns at once and finds the pause flag.
    ASSERT_TRUE(payload.WaitWake());
    EXPECT_EQ(payload.pausedWakes.load(), 1);

    Send(thread, kThreadFlagData);
    ASSERT_TRUE(payload.WaitWake());
    EXPECT_EQ(payload.work.load(), 0);  // still paused

    thread.GetEvent()->TestAndClearFlags(kThreadFlagPause);
    Send(thread, kThreadFlagData);
    ASSERT_TRUE(payload.WaitWake());
    EXPECT_EQ(payload.work.load(), 1);

    EXPECT_TRUE(thread.Stop(2000));
    EXPECT_TRUE(payload.sawQuit.load());
    EXPECT_FALSE(thread.WasAbandoned());
}

TEST(CameraThread, StartRefusesWhileHeldAndRestartsWithAFreshEvent)
{
    Payload payload;
    CThreadWin thread;
    EXPECT_FALSE(thread.Start(nullptr, true, &thread, 0, "x"));
    EXPECT_TRUE(thread.RequestStop(100));  // nothing to stop

    ASSERT_TRUE(thread.Start(&payload, true, &thread, 0, ""));
    EXPECT_STREQ(EventName(thread), "Thread Event");
    EXPECT_FALSE(thread.Start(&payload, true, &thread, 0, "second"));
    Send(thread, kThreadFlagData);  // the first thread still runs, unpaused
    ASSERT_TRUE(payload.WaitWake());
    EXPECT_EQ(payload.work.load(), 1);
    EXPECT_EQ(payload.pausedWakes.load(), 0);

    ASSERT_TRUE(thread.Stop(2000));
    EXPECT_FALSE(thread.GetHandle()->IsStarted());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.GetEvent()->Wait(0), -1);  // the event was closed

    // A new run: new event, the old quit flag is gone.
    Payload second;
    ASSERT_TRUE(thread.Start(&second, true, &thread, 0, "camera monitor"));
    EXPECT_EQ(thread.GetEvent()->TestFlags(0xFFFFFFFFu), 0u);
    Send(thread, kThreadFlagData);
    ASSERT_TRUE(second.WaitWake());
    EXPECT_EQ(second.work.load(), 1);
    EXPECT_FALSE(second.sawQuit.load());
    EXPECT_TRUE(thread.Stop(2000));
}

TEST(CameraThread, StopOnItsOwnThreadReturnsFalseAndKeepsTheThread)
{
    Payload payload;
    CThreadWin thread;
    ASSERT_TRUE(thread.Start(&payload, true, &thread, 0, "camera monitor"));
    Send(thread, ThreadsTest::kFlagStopSelf);
    ASSERT_TRUE(payload.WaitWake()) << "it waited for itself";  // that would take a minute (kSelfStopMs)
    EXPECT_EQ(payload.selfStop.load(), 0);
    EXPECT_TRUE(thread.GetHandle()->IsStarted());
    EXPECT_NE(thread.GetThreadId(), 0u);

    // The quit flag it left behind ends the thread at its next wake; a stop from outside then succeeds.
    EXPECT_TRUE(thread.Stop(2000));
    EXPECT_TRUE(payload.sawQuit.load());
    EXPECT_FALSE(thread.WasAbandoned());
}

TEST(CameraThread, StopLeavesAThreadThatIgnoresQuitRunningAfterTheLastSecond)
{
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    Stuck payload;
    {
        CThreadWin thread;
        ASSERT_TRUE(thread.Start(&payload, true, nullptr, 0, "capture listener"));

        EXPECT_FALSE(thread.Stop(0));  // no waiting allowed: thread and event kept
        EXPECT_TRUE(thread.GetHandle()->IsStarted());
        EXPECT_EQ(thread.GetEvent()->Set(), 0);

        const auto before = Platform::TickCount();
        EXPECT_TRUE(thread.Stop(50));  // 50 ms, then one more second, then give up on it
        const auto waited = Platform::TickCount() - before;
        EXPECT_GE(waited, 1040u);
        EXPECT_LT(waited, testsupport::WaitBoundMs(4000)) << "it gives up after the last second";
        EXPECT_TRUE(thread.WasAbandoned());
        EXPECT_FALSE(thread.GetHandle()->IsStarted());
        EXPECT_EQ(thread.GetEvent()->Wait(0), -1);
    }
    Platform::SetTraceSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"capture listener\""), std::string::npos);
    EXPECT_TRUE(payload.ReleaseAndWait());  // the payload outlived the wrapper, as it must
}

TEST(CameraThread, DestructorStopsARunningThread)
{
    Payload payload;
    {
        CThreadWin thread;
        ASSERT_TRUE(thread.Start(&payload, false, &thread, 0, "capture listener"));
        ASSERT_TRUE(payload.WaitWake());
    }
    EXPECT_TRUE(payload.sawQuit.load());
}

}  // namespace CameraThreadTests
