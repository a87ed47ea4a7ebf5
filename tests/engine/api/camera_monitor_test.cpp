// The camera monitor and device removal, through the exported functions over the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/api/vextor3_iris_camera.h"
#include "engine_test_support.h"

using namespace EngineTest;

namespace {

class CameraMonitorTest : public EngineFixture {
protected:
    // A Mirel2 camera streaming flat frames every 10 ms, and the engine ready for it with `listener`.
    void CreateEngine(std::uint32_t checkPeriodMs)
    {
        device = port->Plug(SimulatedDeviceConfig::Mirel2());
        device->SetFrameSource(MakeConstantFrameSource(128));
        device->SetFreeRunning(10ms);
        VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, &listener};
        ASSERT_EQ(Vextor3_Create(&param), VEXTOR3_OK);
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        ExistingEngine()->MonitorThread().SetCheckPeriod(checkPeriodMs);
    }
    int EngineState()
    {
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        const CVextor3IrisCamera* engine = ExistingEngine();
        return engine ? engine->State() : -1;
    }
    void WaitForFrames(std::uint64_t count)
    {
        ASSERT_TRUE(device->WaitForFrames(device->FramesDelivered() + count, WaitBound(10s)));
    }

    RecordingListener listener;
    std::shared_ptr<CSimulatedDevice> device;
    ScriptedPipeline pipeline;  // for the tests that install it; outlives the engine (TearDown destroys it)
};

TEST_F(CameraMonitorTest, AStallLongerThanTheLimitIsTakenForARemovedCamera)
{
    WriteCameraConfig("MAX_CNT_LATENCE=500\n");
    CreateEngine(CIrisCamConnectionMonitorThread::kCheckPeriodMs);  // the real 2000 ms period
    std::atomic<int> stateDuringCall{-2};
    listener.onRemoved = [&] { stateDuringCall = EngineState(); };
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    WaitForFrames(20);

    const auto stalled = std::chrono::steady_clock::now();
    device->SetStalled(true);
    // Noticed at most the period plus the limit (2.5 s) after the last frame: the wait allows twice that
    // (more under the sanitizers), so that a busy machine's late wake-ups cannot fail it.
    ASSERT_TRUE(listener.WaitFor(Callback::Removed, 1, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - stalled, 500ms);

    ASSERT_TRUE(Eventually([&] { return stateDuringCall != -2; }));
    EXPECT_EQ(stateDuringCall, CVextor3IrisCamera::kStateClosed);  // closed, not yet destroyed
    EXPECT_NE(listener.Calls()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(listener.Calls()[0].context, &listener);
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_E_NOT_READY);
    EXPECT_EQ(listener.Count(Callback::Removed), 1u);

    device->SetStalled(false);
    VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, nullptr};
    EXPECT_EQ(Vextor3_Create(&param), VEXTOR3_OK);
}

TEST_F(CameraMonitorTest, UnpluggingTheCameraDuringCaptureNotifiesOnceAndDestroysTheEngine)
{
    WriteCameraConfig("MAX_CNT_LATENCE=600\n");
    CreateEngine(100);
    ASSERT_EQ(Vextor3_Start(CAPTURE_ENROL, false), VEXTOR3_OK);
    WaitForFrames(5);
    port->Unplug(device);
    ASSERT_TRUE(listener.WaitFor(Callback::Removed, 1, 5s));
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(listener.Count(Callback::Removed), 1u);
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);  // no engine, no "vid_058" camera
}

TEST_F(CameraMonitorTest, AReadyEngineIsNotWatchedButStatusFindsItsCameraGone)
{
    CreateEngine(100);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
    WaitForFrames(5);
    Vextor3_Stop();
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_OK);
    port->Unplug(device);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(listener.Count(Callback::Removed), 0u);

    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);
    EXPECT_EQ(EngineState(), CVextor3IrisCamera::kStateClosed);
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_E_NOT_READY);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(listener.Count(Callback::Removed), 0u);  // Status closes without telling the listener
}

TEST_F(CameraMonitorTest, StatusWhileCapturingCountsOnlyFreshFramesAndClosesGently)
{
    WriteCameraConfig("MAX_CNT_LATENCE=500\n");
    CreateEngine(60000);  // the monitor stays out of the way
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    WaitForFrames(5);
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_OK);

    device->SetStalled(true);
    std::this_thread::sleep_for(600ms);
    port->ClearCalls();
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);
    const auto calls = port->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StopWhenReady"), calls.end());
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_E_NOT_READY);
    EXPECT_EQ(listener.Count(Callback::Removed), 0u);
}

TEST_F(CameraMonitorTest, AStalenessLimitOutsideItsBoundsLeavesTheDefaultSoCapturesGoOn)
{
    // A limit of 0 (also what a value without digits gives) would take the first check of every run for
    // a lost camera.
    for (const char* text : {"MAX_CNT_LATENCE=0\n", "MAX_CNT_LATENCE=soon\n", "MAX_CNT_LATENCE=100\n"}) {
        SCOPED_TRACE(text);
        WriteCameraConfig(text);
        CreateEngine(50);
        {
            std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
            EXPECT_EQ(ExistingEngine()->MaxCntLatence(), 2000u);
        }
        ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
        WaitForFrames(30);  // several checks of the monitor
        EXPECT_EQ(Vextor3_Status(), VEXTOR3_OK);
        EXPECT_EQ(EngineState(), CVextor3IrisCamera::kStateCapturing);
        EXPECT_EQ(listener.Count(Callback::Removed), 0u);
        Vextor3_Destroy();
        port->Unplug(device);
    }
}

TEST_F(CameraMonitorTest, ARunThatPausedAfterItsDeliveryIsJudgedByItsDeviceNotItsIgnoredFrames)
{
    // The engine ignores the frames of a one-shot run once it has delivered, on purpose; the camera is
    // still there and may be started again after a stop.
    WriteCameraConfig("MAX_CNT_LATENCE=500\n");
    pipeline.SetScript([](int n) { return Verdict{n == 1, 1, true}; });
    SetEnginePipeline(&pipeline);
    CreateEngine(50);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));
    std::this_thread::sleep_for(700ms);  // longer than the limit, with frames arriving all the while
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_OK);
    EXPECT_EQ(EngineState(), CVextor3IrisCamera::kStateCapturing);
    Vextor3_Stop();
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 2));

    // Its camera unplugged now: Status finds the device gone and closes the engine, as for a ready one.
    port->Unplug(device);
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);
    EXPECT_EQ(EngineState(), CVextor3IrisCamera::kStateClosed);
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_E_NOT_READY);
    EXPECT_EQ(listener.Count(Callback::Removed), 0u);
}

TEST_F(CameraMonitorTest, TheRemovalDestroysOnlyTheEngineItConcerns)
{
    // A caller that answers the removal by making the engine ready again keeps it.
    WriteCameraConfig("MAX_CNT_LATENCE=600\n");
    CreateEngine(100);
    std::atomic<int> created{1};
    listener.onRemoved = [&] {
        device->SetStalled(false);
        VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, nullptr};
        created = Vextor3_Create(&param);
    };
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    WaitForFrames(5);
    device->SetStalled(true);
    ASSERT_TRUE(listener.WaitFor(Callback::Removed, 1, 5s));
    EXPECT_TRUE(Eventually([&] { return created != 1; }));
    EXPECT_EQ(created, VEXTOR3_OK);
    std::this_thread::sleep_for(200ms);  // the removal thread has finished by now
    EXPECT_EQ(EngineState(), CVextor3IrisCamera::kStateReady);
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    Vextor3_Stop();
}

TEST_F(CameraMonitorTest, DestroyingFromInsideTheRemovalNoticeIsSafe)
{
    WriteCameraConfig("MAX_CNT_LATENCE=600\n");
    CreateEngine(100);
    listener.onRemoved = [] { Vextor3_Destroy(); };  // what the bridge does
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    WaitForFrames(5);
    device->SetStalled(true);
    ASSERT_TRUE(listener.WaitFor(Callback::Removed, 1, 5s));
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));
    EXPECT_EQ(listener.Count(Callback::Removed), 1u);
}

TEST_F(CameraMonitorTest, DestroyWaitsForARemovalNoticeUnderWay)
{
    WriteCameraConfig("MAX_CNT_LATENCE=600\n");
    CreateEngine(100);
    std::atomic<bool> entered{false}, release{false}, destroyed{false};
    listener.onRemoved = [&] {
        entered = true;
        while (!release) std::this_thread::sleep_for(1ms);
    };
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    WaitForFrames(5);
    device->SetStalled(true);
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    std::thread caller([&] {
        Vextor3_Destroy();  // the caller may free its listener once this returns
        destroyed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed);
    release = true;
    caller.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));
}

TEST_F(CameraMonitorTest, WithoutAnEngineStatusLooksForTheFirstModelOnly)
{
    struct Row {
        SimulatedDeviceConfig attached;
        int status;
    };
    const Row rows[] = {
        {SimulatedDeviceConfig::Vextor3(), VEXTOR3_OK},
        {SimulatedDeviceConfig::Mirel2(), VEXTOR3_E_NOT_CONNECTED},
        {SimulatedDeviceConfig::Tarsel(), VEXTOR3_E_NOT_CONNECTED},
    };
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);
    for (const Row& row : rows) {
        auto d = port->Plug(row.attached);
        EXPECT_EQ(Vextor3_Status(), row.status) << row.attached.devicePath;
        port->Unplug(d);
    }
}

}  // namespace
