/*
 * Tests cross-thread calls onto a form: Invoke runs a call on the window thread and waits,
 * BeginInvoke queues without waiting, and both keep the order made. The test's own thread is the
 * window thread, pumping events via Application::RunUntil or DoEvents while CThread workers call
 * in. Closing or destroying the form drops queued calls and releases waiting callers with false,
 * and calls made once it is closing return false at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "forms_test_support.h"
#include "platform/forms/form.h"
#include "platform/os/thread.h"

using namespace FormsTest;
using namespace std::chrono_literals;

namespace {

class Calls : public FormsTest::FormsTest {};

// Waits (without handling events) until `form` has `count` calls waiting; false after two seconds.
bool WaitForWaitingCalls(const Form& form, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Only polls the count without pumping events, so the calls stay waiting instead of being run.
    while (form.WaitingCalls() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST_F(Calls, InvokeRunsOnTheWindowThreadAndWaits)
{
    Form form;
    std::thread::id ranOn;
    bool returned = false;
    std::atomic<bool> finished{false};
    Platform::CThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            // Invoke blocks this worker until the main thread, pumping in RunUntil below, runs the
            // call.
            returned = form.Invoke([&] { ranOn = std::this_thread::get_id(); });
            finished = true;
        },
        "worker"));
    ASSERT_TRUE(Application::RunUntil([&] { return finished.load(); }, 5s));
    ASSERT_TRUE(worker.Join(2000));
    EXPECT_TRUE(returned);
    // The call ran on the test's thread, which is the window thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // On the window's thread the call runs at once.
    bool inline_ = false;
    EXPECT_FALSE(form.InvokeRequired());
    EXPECT_TRUE(form.Invoke([&] { inline_ = true; }));
    EXPECT_TRUE(inline_);
}

TEST_F(Calls, InvokeRaisesWhatTheCallRaisedInTheCaller)
{
    Form form;
    std::atomic<bool> finished{false};
    std::string caught;
    Platform::CThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            EXPECT_TRUE(form.InvokeRequired());
            try {
                // The exception thrown on the window thread is raised again from Invoke on this
                // worker.
                form.Invoke([] { throw std::runtime_error("등록 오류"); });
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
            finished = true;
        },
        "worker"));
    ASSERT_TRUE(Application::RunUntil([&] { return finished.load(); }, 5s));
    ASSERT_TRUE(worker.Join(2000));
    EXPECT_EQ(caught, "등록 오류");
}

TEST_F(Calls, QueuedAndWaitingCallsRunInTheOrderMade)
{
    Form form;
    std::vector<int> order;
    std::atomic<bool> finished{false};
    Platform::CThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            for (int i = 0; i < 50; ++i) EXPECT_TRUE(form.BeginInvoke([&order, i] { order.push_back(i); }));
            // This waiting Invoke comes after 50 queued calls, so it must run after all of them: 0
            // to 49, then 50, then 51.
            EXPECT_TRUE(form.Invoke([&] { order.push_back(50); }));
            EXPECT_TRUE(form.BeginInvoke([&] { order.push_back(51); }));
            finished = true;
        },
        "worker"));
    // Call 51 is only queued, so it may run after the worker finishes; the size check waits for
    // it.
    ASSERT_TRUE(Application::RunUntil([&] { return finished.load() && order.size() == 52; }, 5s));
    ASSERT_TRUE(worker.Join(2000));
    for (int i = 0; i < 52; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(Calls, QueuedCallsRunWhileAnEarlierOneWaitsInANestedLoop)
{
    // A queued call that shows a modal box waits in a nested loop; calls made meanwhile still run.
    Form form;
    bool secondRan = false;
    bool firstSawSecond = false;
    ASSERT_TRUE(form.BeginInvoke([&] {
        std::thread worker([&] { form.BeginInvoke([&] { secondRan = true; }); });
        // Joining makes sure the second call is queued before the first enters its nested loop.
        worker.join();
        // The nested RunUntil inside the first call must run the second call, or this times out
        // after 5 seconds.
        firstSawSecond = Application::RunUntil([&] { return secondRan; }, 5s);
    }));
    ASSERT_TRUE(Application::RunUntil([&] { return secondRan; }, 5s));
    EXPECT_TRUE(firstSawSecond);
}

TEST_F(Calls, WaitingCallerIsReleasedWhenTheWindowCloses)
{
    // The engine's callback thread waits in Invoke for the window thread, while the window thread, closing,
    // waits for the callback thread (the camera's close joins it). Without the release both wait forever;
    // here the join is bounded and must succeed.
    Form form("frmAuth");
    std::atomic<bool> callRan{false};
    std::atomic<int> invokeResult{-1};
    Platform::CThread callback;
    ASSERT_TRUE(callback.Start(
        [&] { invokeResult = form.Invoke([&] { callRan = true; }) ? 1 : 0; }, "capture listener"));
    // The close must happen while the call is actually waiting, or the release would go untested.
    ASSERT_TRUE(WaitForWaitingCalls(form, 1));

    bool joined = false;
    form.FormClosed.Add([&] { joined = callback.Join(2000); });
    form.Close();
    EXPECT_TRUE(joined) << "the waiting caller was not released";
    EXPECT_EQ(invokeResult.load(), 0);
    EXPECT_FALSE(callRan.load());
    Application::DoEvents();
    EXPECT_FALSE(callRan.load()) << "a dropped call never runs later";
}

TEST_F(Calls, CallsOntoAClosingOrClosedWindowReturnAtOnce)
{
    Form form;
    bool ran = false;
    std::vector<bool> duringClosing;
    form.FormClosed.Add([&] {
        // Inside FormClosed the form is closing, so both calls return false at once.
        duringClosing.push_back(form.Invoke([&] { ran = true; }));
        duringClosing.push_back(form.BeginInvoke([&] { ran = true; }));
    });
    ASSERT_TRUE(form.BeginInvoke([&] { ran = true; }));
    form.Close();
    EXPECT_EQ(duringClosing, (std::vector<bool>{false, false}));

    std::atomic<int> fromWorker{-1};
    Platform::CThread worker;
    ASSERT_TRUE(worker.Start(
        [&] {
            const bool invoked = form.Invoke([&] { ran = true; });
            const bool queued = form.BeginInvoke([&] { ran = true; });
            // Invoke contributes 2 and BeginInvoke 1 when they return true, so 0 means both were
            // refused.
            fromWorker = (invoked ? 2 : 0) + (queued ? 1 : 0);
        },
        "worker"));
    ASSERT_TRUE(worker.Join(2000)) << "a call onto a closed window waited";
    EXPECT_EQ(fromWorker.load(), 0);
    Application::DoEvents();
    EXPECT_FALSE(ran) << "queued before the close, dropped by it";
}

TEST_F(Calls, CallersWaitingOnADestroyedWindowAreAllReleased)
{
    auto form = std::make_unique<Form>();
    std::atomic<int> released{0};
    Platform::CThread callers[3];
    for (auto& caller : callers)
        ASSERT_TRUE(caller.Start(
            [&, target = form.get()] {
                EXPECT_FALSE(target->Invoke([] { ADD_FAILURE() << "a dropped call ran"; }));
                ++released;
            },
            "caller"));
    ASSERT_TRUE(WaitForWaitingCalls(*form, 3));
    // Destroying the form must release all three waiting callers with false.
    form.reset();
    for (auto& caller : callers) EXPECT_TRUE(caller.Join(2000));
    EXPECT_EQ(released.load(), 3);
}

TEST_F(Calls, CloseFromAnotherThreadClosesOnTheWindowThread)
{
    Form form;
    std::thread::id closedOn;
    form.FormClosed.Add([&] { closedOn = std::this_thread::get_id(); });
    std::thread worker([&] { form.Close(); });
    worker.join();
    // Right after the other thread's Close returns, the form is not yet closing.
    EXPECT_FALSE(form.IsClosing()) << "queued, not done on the calling thread";
    ASSERT_TRUE(Application::RunUntil([&] { return form.IsClosed(); }, 5s));
    EXPECT_EQ(closedOn, std::this_thread::get_id());
}
