// The record queue and the capture-listener thread on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/api/captured_listener_thread.h"
#include "engine/api/frame_ptr_queue.h"
#include "engine_test_support.h"

using namespace EngineTest;

namespace {

// The waits a queue asks for between its tries, recorded instead of slept: what a wait allows is checked
// whatever the machine's speed.
struct RecordedWaits {
    std::vector<std::uint32_t> waits;
    std::function<void()> onWait;  // runs after each recorded wait
    std::function<void(std::uint32_t)> Sleep()
    {
        return [this](std::uint32_t ms) {
            waits.push_back(ms);
            if (onWait) onWait();
        };
    }
    std::uint32_t Total() const { return std::accumulate(waits.begin(), waits.end(), 0u); }
};

TEST(FramePtrQueue, FirstInFirstOutWithRoomForSixty)
{
    static CFrameRecord records[61];
    RecordedWaits recorded;
    CFramePtrQueue queue(recorded.Sleep());
    EXPECT_EQ(queue.Pop(), nullptr);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(queue.Push(&records[i]));
    EXPECT_TRUE(recorded.waits.empty());

    EXPECT_FALSE(queue.Push(&records[60]));
    EXPECT_EQ(recorded.waits, std::vector<std::uint32_t>(5, 1)) << "five more tries, 1 ms apart";

    for (int i = 0; i < 60; ++i) ASSERT_EQ(queue.Pop(), &records[i]) << i;
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.Count(), 0);
}

TEST(FramePtrQueue, TakeFreeGivesUpSoonWhenNoRecordIsFree)
{
    // The streaming thread asks for a free record while it holds the engine's state lock: with none free it
    // gives up after a few milliseconds of waiting, and never waits until one comes back. (Should it wait
    // on, a record given back after many waits ends that wait, and the count below says so.)
    static CFrameRecord record;
    RecordedWaits recorded;
    CFramePtrQueue free(recorded.Sleep());
    recorded.onWait = [&] {
        if (recorded.waits.size() == 100) free.GiveBack(&record);
    };
    EXPECT_EQ(free.TakeFree(), nullptr);
    EXPECT_LE(recorded.Total(), 10u) << recorded.waits.size() << " waits";
    recorded.onWait = nullptr;

    free.GiveBack(&record);
    free.GiveBack(nullptr);
    EXPECT_EQ(free.Count(), 1);
    EXPECT_EQ(free.TakeFree(), &record);
}

TEST(FramePtrQueue, ReturnAllMovesEveryRecordInOrder)
{
    static CFrameRecord records[3];
    CFramePtrQueue ready, free;
    for (auto& r : records) ready.Push(&r);
    ready.ReturnAllTo(free);
    EXPECT_EQ(ready.Count(), 0);
    for (auto& r : records) EXPECT_EQ(free.Pop(), &r);
}

TEST(FrameRecord, SizedByTheAlgorithmTableAndFreshlyGrey)
{
    const CFrameRecord record;
    EXPECT_EQ(record.enrolTemplate.count, 624u);
    EXPECT_EQ(record.matchTemplate.count, 7536u);
    ASSERT_NE(record.image.data, nullptr);
    EXPECT_EQ(record.image.data[0], 49);
    EXPECT_EQ(record.image.data[640 * 480 - 1], 49);
}

// Counts what the thread asks of the engine.
class CountingEngine : public ICapturedListener {
public:
    void OnCaptured() override { ++captured; }
    void PauseThreads() override
    {
        ++pauses;
        if (thread) thread->Pause();
    }
    CCapturedListenerThread* thread = nullptr;
    std::atomic<int> captured{0};
    std::atomic<int> pauses{0};
};

class ListenerThreadTest : public ::testing::Test {
protected:
    ListenerThreadTest() : value(MakeValue()) { engine.thread = &thread; }

    SelectionValue MakeValue()
    {
        match.Resize(7536);
        std::memset(match.data, 0x5C, match.count);
        std::memset(grey.data, 90, grey.count);
        SelectionValue v;
        v.valid = true;
        v.matchTemplate = &match;
        v.grey = &grey;
        return v;
    }

    CByteBlock match;
    CImage640x480 grey;
    SelectionValue value;
    CountingEngine engine;
    RecordingListener listener;
    CCapturedListenerThread thread;
};

TEST_F(ListenerThreadTest, StartNeedsAListenerAndAnEngineAndOnlyFromNotStartedOrStopped)
{
    EXPECT_FALSE(thread.Start(nullptr, nullptr, &engine));
    EXPECT_FALSE(thread.Start(&listener, nullptr, nullptr));
    ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
    EXPECT_EQ(thread.RunState(), kRunStarted);
    EXPECT_FALSE(thread.Start(&listener, nullptr, &engine));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.RunState(), kRunStopped);
    EXPECT_TRUE(thread.Start(&listener, nullptr, &engine));
}

TEST_F(ListenerThreadTest, NothingIsDeliveredUntilResumedAndResumeDropsOldRecords)
{
    ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
    ASSERT_TRUE(thread.QueueImage(value, false));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(listener.Calls().size(), 0u);
    thread.Resume(false);  // the record queued before the run began is not delivered
    EXPECT_EQ(thread.FreeCount(), 60);
    ASSERT_TRUE(thread.QueueImage(value, false));
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));
    EXPECT_TRUE(Eventually([&] { return thread.FreeCount() == 60; }));
    EXPECT_EQ(listener.Count(Callback::Template), 1u);
}

TEST_F(ListenerThreadTest, AOneShotRunDeliversExactlyOnceAndPausesBothThreads)
{
    ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
    // The first record's callbacks hold the thread, so the other two wait in the ready queue.
    std::atomic<bool> release{false};
    listener.onImage = [&](const IRIS_IMAGE_INFO*) {
        while (!release) std::this_thread::sleep_for(1ms);
    };
    thread.Resume(true);
    ASSERT_TRUE(thread.QueueImage(value, false));
    ASSERT_TRUE(listener.WaitFor(Callback::Image, 1));
    ASSERT_TRUE(thread.QueueImage(value, false));
    ASSERT_TRUE(thread.QueueImage(value, false));
    release = true;
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));
    EXPECT_TRUE(Eventually([&] { return thread.FreeCount() == 60; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(listener.Count(Callback::Template), 1u);
    EXPECT_EQ(engine.captured, 1);
    EXPECT_EQ(engine.pauses, 1);
    EXPECT_EQ(thread.RunState(), kRunPaused);
}

TEST_F(ListenerThreadTest, ADeliveryRightAfterAResumeIsNeverLost)
{
    // Resume's signal and the record's signal often merge into one wake of the auto-reset event.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
        std::this_thread::sleep_for(2ms);  // the thread has seen its starting pause
        thread.Resume(true);
        ASSERT_TRUE(thread.QueueImage(value, false));
        ASSERT_TRUE(listener.WaitFor(Callback::Template, static_cast<std::size_t>(round + 1), 2s));
        ASSERT_TRUE(thread.Stop());
    }
}

TEST_F(ListenerThreadTest, AStopFromInsideACallbackEndsTheThreadAfterIt)
{
    ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
    std::atomic<int> stopResult{-1};
    listener.onImage = [&](const IRIS_IMAGE_INFO*) { stopResult = thread.Stop() ? 1 : 0; };
    thread.Resume(false);
    ASSERT_TRUE(thread.QueueImage(value, false));
    ASSERT_TRUE(listener.WaitFor(Callback::Image, 1));
    EXPECT_TRUE(Eventually([&] { return stopResult != -1; }));
    EXPECT_EQ(stopResult, 0);                   // it cannot wait for itself
    EXPECT_EQ(thread.RunState(), kRunRunning);  // and keeps its state
    // A new start collects the ending thread first.
    ASSERT_TRUE(thread.Start(&listener, nullptr, &engine));
    listener.onImage = nullptr;
    EXPECT_EQ(listener.Count(Callback::Template), 0u);  // nothing more after the stop
    EXPECT_EQ(thread.FreeCount(), 60);
    thread.Resume(true);
    ASSERT_TRUE(thread.QueueImage(value, false));
    EXPECT_TRUE(listener.WaitFor(Callback::Template, 1));
}

}  // namespace
