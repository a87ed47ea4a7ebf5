// The engine's life through the exported functions: Destroy from inside a callback, and many state changes
// in a row and from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "engine/api/vextor3_iris_camera.h"
#include "engine_test_support.h"
#include "platform/os/trace.h"

using namespace EngineTest;

namespace {

// Fixture that adds a trace sink to EngineFixture. The sink keeps only lines reporting a thread
// that did not end or an engine left in memory, and each kept line becomes a test failure at
// teardown.
class LifecycleTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The sink may be called from any engine thread. Unrelated lines return before the lock is
        // taken, and the lock keeps concurrent pushes from racing on traces.
        Platform::SetTraceSink([this](const std::string& line) {
            if (line.find("did not end") == std::string::npos && line.find("left in memory") == std::string::npos) return;
            std::lock_guard<std::mutex> guard(traceLock);
            traces.push_back(line);
        });
    }
    void TearDown() override
    {
        // The base teardown runs first so any trace it emits while destroying engines still
        // reaches the sink. The sink is cleared before traces is read, so nothing is appended
        // during the loop.
        EngineFixture::TearDown();
        Platform::SetTraceSink({});
        for (const auto& line : traces) ADD_FAILURE() << "trace: " << line;
    }
    int Create(CVextor3Listener* l)
    {
        // Every engine made here gets the fixture's preview as its target and the given listener;
        // the other fields are fixed for all tests in this file.
        VEXTOR_CREATE_PARAM p{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, &preview, l, 1, nullptr};
        return Vextor3_Create(&p);
    }
    // Plugs a simulated Mirel2 camera into the port that streams constant frames of value 128,
    // free running with a 0 ms interval, so runs get frames without delay.
    std::shared_ptr<CSimulatedDevice> AttachFastCamera()
    {
        auto d = port->Plug(SimulatedDeviceConfig::Mirel2());
        d->SetFrameSource(MakeConstantFrameSource(128));
        d->SetFreeRunning(0ms);
        return d;
    }

    RecordingPreview preview;
    ScriptedPipeline pipeline;  // outlives the engines made with it (TearDown destroys them)
    std::mutex traceLock;
    std::vector<std::string> traces;  // threads that did not end, engines left in memory: none is expected
};

TEST_F(LifecycleTest, DestroyFromInsideACallbackClosesAtOnceAndFreesTheEngineAfterIt)
{
    pipeline.SetScript([](int) { return Verdict{true, 1, true}; });
    SetEnginePipeline(&pipeline);
    auto device = AttachFastCamera();
    RecordingListener listener;
    std::atomic<bool> returned{false};
    listener.onImage = [&](const IRIS_IMAGE_INFO*) {
        // Vextor3_Destroy is called on the listener thread itself, so it cannot wait for that
        // thread; the engine must close at once and free itself only after this callback returns.
        Vextor3_Destroy();  // deferred: the engine is closed now and freed once this callback has returned
        returned = true;
    };
    ASSERT_EQ(Create(&listener), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    ASSERT_TRUE(listener.WaitFor(Callback::Image, 1, 5s));
    ASSERT_TRUE(Eventually([&] { return returned.load(); }, 2s));  // no deadlock
    // The engine was closed from the callback, so a new Start finds no ready engine.
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_E_NOT_READY);
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));
    // Gives any late delivery 50 ms to show up before the counts are checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.Count(Callback::Template), 0u);  // nothing after the destroy
    EXPECT_EQ(listener.Count(Callback::Image), 1u);
    EXPECT_EQ(device->ActiveStreams(), 0);

    // The caller may start over at once.
    RecordingListener next;
    ASSERT_EQ(Create(&next), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
    EXPECT_TRUE(next.WaitFor(Callback::Template, 1, 5s));
    Vextor3_Destroy();  // before the listeners go
}

TEST_F(LifecycleTest, DestroyFromAnotherThreadWaitsForTheDeliveryUnderWayAndNothingFollowsIt)
{
    pipeline.SetScript([](int) { return Verdict{true, 1, true}; });
    SetEnginePipeline(&pipeline);
    AttachFastCamera();
    RecordingListener listener;
    std::atomic<bool> inImage{false}, release{false}, destroyed{false};
    listener.onImage = [&](const IRIS_IMAGE_INFO*) {
        inImage = true;
        while (!release) std::this_thread::sleep_for(1ms);
    };
    ASSERT_EQ(Create(&listener), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    ASSERT_TRUE(Eventually([&] { return inImage.load(); }));
    // Destroy runs on a separate thread because it is expected to block until the spinning image
    // callback is released.
    std::thread caller([&] {
        Vextor3_Destroy();
        destroyed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed);  // still waiting for the callback
    const std::size_t callsWhileWaiting = listener.Calls().size();
    release = true;
    caller.join();
    // While Destroy waited, only the one image callback had run.
    EXPECT_EQ(callsWhileWaiting, 1u);
    // The template of the interrupted delivery is not handed over, and nothing comes after the destroy.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(listener.Count(Callback::Image), 1u);
    EXPECT_EQ(listener.Count(Callback::Template), 0u);
    EXPECT_EQ(CVextor3IrisCamera::LiveObjects(), 0);
}

TEST_F(LifecycleTest, StopAndStartFromInsideACallbackBeginAFreshRun)
{
    pipeline.SetScript([](int n) { return Verdict{n == 1, 1, true}; });
    SetEnginePipeline(&pipeline);
    AttachFastCamera();
    RecordingListener listener;
    std::atomic<int> restarts{0};
    // Only the first template callback restarts, because restarts++ is 0 only once. The test needs
    // a second template, which arrives only if the one-shot pause left by the first delivery does
    // not stop the new run.
    listener.onTemplate = [&](const TEMPLATE_INFO*) {
        if (restarts++ == 0) {
            Vextor3_Stop();
            EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
        }
    };
    ASSERT_EQ(Create(&listener), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
    // The delivery of the first run must not pause the second one.
    EXPECT_TRUE(listener.WaitFor(Callback::Template, 2, 5s));
    Vextor3_Destroy();  // before the listener goes
}

TEST_F(LifecycleTest, TwoHundredRunsInARowLeaveNothingBehind)
{
    auto device = AttachFastCamera();
    RecordingListener listener;
    // The loop covers ten engine lifetimes of 20 runs each: Create at i%20==0 and Destroy at
    // i%20==19. Odd i uses match and even i uses enrol, i%3==0 passes true, and every fourth run
    // waits for three more frames so Stop lands mid-stream. For example, i=0 creates the engine,
    // starts enrol with true and waits; i=19 starts match with false, stops and destroys.
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        if (i % 20 == 0) {
            ASSERT_EQ(Create(&listener), VEXTOR3_OK);
        }
        ASSERT_EQ(Vextor3_Start(i % 2 ? CAPTURE_MATCH : CAPTURE_ENROL, i % 3 == 0), VEXTOR3_OK);
        if (i % 4 == 0) {
            ASSERT_TRUE(device->WaitForFrames(device->FramesDelivered() + 3, WaitBound(10s)));
        }
        Vextor3_Stop();
        if (i % 20 == 19) Vextor3_Destroy();
    }
    EXPECT_EQ(CVextor3IrisCamera::LiveObjects(), 0);
    EXPECT_EQ(port->LiveObjects(), 0);
    EXPECT_EQ(device->ActiveStreams(), 0);
}

TEST_F(LifecycleTest, TwoThreadsChangingTheStateAtOnceNeitherHangNorLeak)
{
    auto device = AttachFastCamera();
    RecordingListener listener;
    // Each worker makes 200 random calls and ignores their results. Cases 1 and 2 both start, so
    // Start is chosen twice as often as each other call. Seeds 1 and 2 make the two sequences
    // repeatable.
    auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 200; ++i) {
            switch (random() % 6) {
            case 0: Create(&listener); break;
            case 1:
            case 2: Vextor3_Start(random() % 2 ? CAPTURE_MATCH : CAPTURE_ENROL, random() % 2); break;
            case 3: Vextor3_Stop(); break;
            case 4: Vextor3_Status(); break;
            default: Vextor3_Destroy(); break;
            }
        }
    };
    std::thread a(worker, 1u), b(worker, 2u);
    a.join();
    b.join();
    // Clears whatever state the two workers left, so the counts below must reach zero.
    Vextor3_Destroy();
    EXPECT_EQ(CVextor3IrisCamera::LiveObjects(), 0);
    EXPECT_EQ(port->LiveObjects(), 0);
    EXPECT_EQ(device->ActiveStreams(), 0);
}

}  // namespace
