// The engine object's own logic, frame by frame: frame selection is scripted, everything else (drivers,
// simulated camera, threads, template split) is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/api/vextor3_iris_camera.h"
#include "engine/camera/byte_register_models.h"
#include "engine/camera/vextor3_camera.h"
#include "engine_test_support.h"
#include "template/algorithm_table.h"
#include "testsupport/synthetic_eye.h"

using namespace EngineTest;

namespace {

// Number of pixels the grey watermark lifts in a 640 by 480 frame; the preview and selected-image
// checks count exactly this many changed bytes per channel.
constexpr std::size_t kMarkedPixels = 51051;

// A plain 624-byte enrolment record of a synthetic eye, made by the template code.
const std::vector<std::uint8_t>& RealEnrolmentRecord()
{
    // Built once by the first test that asks for it and reused by the rest, so the template code
    // runs only once per process. An EXPECT failure inside is reported against whichever test
    // triggered the build.
    static const std::vector<std::uint8_t> record = [] {
        namespace ts = Corvane::testsupport;
        const ts::GreyImage eye = ts::MakeSyntheticEye(ts::CaptureOf(7, 0));
        // 624 bytes is the enrolment record the engine later splits into a 304-byte ticket and a
        // 320-byte receipt (304 + 320 = 624); 7536 is the match template size the engine delivers.
        std::vector<std::uint8_t> enrol(624), match(7536);
        EyeImageInput input;
        input.pixels = eye.pixels.data();
        input.width = eye.width;
        input.height = eye.height;
        TemplateBuffer e{enrol.data(), 624}, m{match.data(), 7536};
        // Only the enrolment buffer is kept; the match buffer exists because GenerateTemplates
        // fills both.
        EXPECT_EQ(GenerateTemplates(&input, &e, &m, nullptr), 0);
        return enrol;
    }();
    return record;
}

// The engine object is made directly with the scripted pipeline, so frame selection follows each
// test's script while drivers, threads and the simulated camera are the real ones.
class EngineObjectTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine = std::make_unique<CVextor3IrisCamera>(folder.c_str(), &pipeline);
    }
    void TearDown() override
    {
        // The engine is destroyed before the base tear-down removes the capture port and the
        // temporary folder, so its threads stop while the camera and folder still exist.
        engine.reset();
        EngineFixture::TearDown();
    }
    // A Mirel2 camera attached and the engine ready with the recording listener and preview.
    std::shared_ptr<CSimulatedDevice> Ready(FrameSource source = MakeConstantFrameSource(128))
    {
        auto device = PlugMirel2(std::move(source));
        // With a Mirel2 attached, the attached camera decides the model, not the caller's type 6.
        EXPECT_TRUE(engine->Create(6, &preview, &listener, &listener));
        return device;
    }

    ScriptedPipeline pipeline;
    RecordingListener listener;
    RecordingPreview preview;
    std::unique_ptr<CVextor3IrisCamera> engine;
};

TEST_F(EngineObjectTest, FramesOneToFifteenAreDroppedAndTheInfraredLedGoesOnWithTheFifteenth)
{
    auto device = Ready();
    ASSERT_TRUE(engine->Start(true, false));
    // Start's own register writes are cleared so that only the per-frame LED writes are seen
    // below.
    device->ClearLogs();

    // Frames 1 to 14 are counted but neither evaluated nor turn on any LED.
    ASSERT_TRUE(device->Pump(14, kPumpTimeout));
    EXPECT_EQ(engine->FrameCount(), 14u);
    EXPECT_TRUE(LedWrites(*device).empty());
    EXPECT_EQ(pipeline.evaluated, 0);

    ASSERT_TRUE(device->Pump(1, kPumpTimeout));
    EXPECT_EQ(LedWrites(*device), std::vector<int>{0x07});
    EXPECT_EQ(pipeline.evaluated, 0);

    ASSERT_TRUE(device->Pump(1, kPumpTimeout));
    EXPECT_EQ(pipeline.evaluated, 1);
    // The frame is 128 everywhere, so a first byte of 128 shows the pipeline gets it before any
    // pixel is lifted.
    EXPECT_EQ(pipeline.firstByte, 128);  // the frame as the camera sent it, before the watermark

    // The preview shows the frames after the engine saw them: unmarked up to 15, watermarked from 16.
    const auto frames = preview.Frames();
    ASSERT_EQ(frames.size(), 16u);
    // An unmarked flat 128 frame has no byte of 159, so any 159 would mean the watermark was
    // applied too early.
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(CountBytes(frames[i], 159), 0u) << "frame " << i + 1;
    EXPECT_EQ(CountBytes(frames[15], 159), kMarkedPixels * 3);  // 63 + 3 * 128 / 4, all three channels
}

TEST_F(EngineObjectTest, EnrolmentDeliversImageThenTicketAndReceiptOnceAndPauses)
{
    // A real record is needed so the split into ticket and receipt succeeds; the default filler of
    // 0x11 bytes fails it, as the next test shows.
    pipeline.SetEnrolTemplate(RealEnrolmentRecord());
    // Valid from the third evaluated frame: 15 dropped frames plus 3 evaluated gives the 18 pumped
    // below.
    pipeline.SetScript([](int n) { return Verdict{n >= 3, 1, true}; });
    auto device = Ready();
    ASSERT_TRUE(engine->Start(true, false));
    ASSERT_TRUE(device->Pump(18, kPumpTimeout));
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));

    const auto calls = listener.Calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].kind, Callback::Image);
    ASSERT_EQ(calls[1].kind, Callback::Template);
    EXPECT_EQ(calls[0].thread, calls[1].thread);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    // The first recorded OnFrame thread is the streaming thread; callbacks must come from a
    // separate thread.
    EXPECT_NE(calls[0].thread, pipeline.Threads().front());  // not the streaming thread
    EXPECT_EQ(calls[0].context, &listener);

    // The selected image: the value's grey image with the grey watermark, and its iris circle.
    const IRIS_IMAGE_INFO& image = calls[0].imageInfo;
    EXPECT_EQ(image.nWidth, 640);
    EXPECT_EQ(image.nHeight, 480);
    // These are the iris values the scripted pipeline hard-codes in every evaluation.
    EXPECT_EQ(image.nIrisX, 321);
    EXPECT_EQ(image.nIrisY, 242);
    EXPECT_EQ(image.nIrisRadius, 124);
    // The pipeline's grey image is flat 100, so every pixel is either a lifted 138 or an untouched
    // 100.
    EXPECT_EQ(CountBytes(calls[0].image, 138), kMarkedPixels);  // 63 + 3 * 100 / 4
    EXPECT_EQ(CountBytes(calls[0].image, 100), kFramePixels - kMarkedPixels);

    const TEMPLATE_INFO& info = calls[1].templateInfo;
    EXPECT_EQ(info.cbSize, static_cast<int>(sizeof(TEMPLATE_INFO)));
    EXPECT_EQ(info.nResult, VEXTOR3_OK);
    EXPECT_EQ(info.Ticket.cbSize, static_cast<int>(sizeof(IRIS_TEMPLATE)));
    EXPECT_EQ(info.Ticket.nLength, 304);
    EXPECT_EQ(info.Receipt.cbSize, static_cast<int>(sizeof(IRIS_TEMPLATE)));
    EXPECT_EQ(info.Receipt.nLength, 320);
    // An enrolment run leaves the match template entirely empty, size field included.
    EXPECT_EQ(info.Match.cbSize, 0);
    EXPECT_EQ(info.Match.pData, nullptr);
    EXPECT_EQ(info.Match.nLength, 0);

    // Captured: the capture LED (code 16) is on, frames are no longer counted, both threads pause.
    EXPECT_TRUE(engine->IsCaptured());
    EXPECT_EQ(LedWrites(*device).back(), 0x11);
    // After capture the count freezes: five more frames change neither the count nor the three
    // evaluations.
    const std::uint32_t counted = engine->FrameCount();
    ASSERT_TRUE(device->Pump(5, kPumpTimeout));
    EXPECT_EQ(engine->FrameCount(), counted);
    EXPECT_EQ(pipeline.evaluated, 3);
    EXPECT_TRUE(Eventually([&] {
        return engine->ListenerThread().RunState() == kRunPaused && engine->MonitorThread().RunState() == kRunPaused;
    }));
    // Both threads pause, and the listener thread's free count is back at 60, so the delivered
    // record was returned.
    EXPECT_EQ(engine->ListenerThread().FreeCount(), 60);
    // Pausing after capture does not leave the capturing state.
    EXPECT_EQ(engine->State(), CVextor3IrisCamera::kStateCapturing);
}

TEST_F(EngineObjectTest, FailedSplitIsDeliveredWithItsCodeAndStillEndsTheRun)
{
    // Valid on the first evaluated frame, but the template is still the 0x11 filler, so the split
    // fails and the error code is delivered instead of a ticket and receipt.
    pipeline.SetScript([](int) { return Verdict{true, 1, true}; });  // the scripted template is no record
    auto device = Ready();
    ASSERT_TRUE(engine->Start(true, false));
    ASSERT_TRUE(device->Pump(16, kPumpTimeout));
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));
    const auto calls = listener.Calls();
    const TEMPLATE_INFO& info = calls[1].templateInfo;
    EXPECT_EQ(info.nResult, VEXTOR3_E_BAD_ENROLMENT);
    EXPECT_EQ(info.Ticket.pData, nullptr);
    EXPECT_EQ(info.Ticket.nLength, 0);
    EXPECT_EQ(info.Receipt.pData, nullptr);
    EXPECT_TRUE(engine->IsCaptured());
}

TEST_F(EngineObjectTest, EnrolmentValueWithoutAPairIsNotDelivered)
{
    // A pair count of 0 makes every frame valid yet unusable for enrolment.
    pipeline.SetScript([](int) { return Verdict{true, 0, true}; });
    auto device = Ready();
    ASSERT_TRUE(engine->Start(true, false));
    ASSERT_TRUE(device->Pump(40, kPumpTimeout));
    // 40 pumped frames minus the 15 dropped gives 25 evaluations, none of which leads to a
    // delivery or a current reset.
    EXPECT_EQ(pipeline.evaluated, 25);
    EXPECT_EQ(pipeline.currentResets, 0);
    EXPECT_FALSE(engine->IsCaptured());
    EXPECT_EQ(listener.Calls().size(), 0u);
}

TEST_F(EngineObjectTest, MatchRunsDeliverTheMatchTemplateOnceOrUntilStopped)
{
    struct Row {
        bool stopAfterCapture;
        std::size_t deliveries;
    };
    // Without stopping after capture, every valid frame is delivered; with it, only the first.
    for (const Row row : {Row{false, 3}, Row{true, 1}}) {
        SCOPED_TRACE(row.stopAfterCapture);
        RecordingListener local;
        CVextor3IrisCamera own(folder.c_str(), &pipeline);
        auto device = PlugMirel2();
        ASSERT_TRUE(own.Create(6, nullptr, &local, nullptr));
        // Valid on even evaluations: among the 6 evaluated frames, n = 2, 4 and 6 are valid,
        // giving 3 deliveries when the run goes on.
        pipeline.SetScript([](int n) { return Verdict{n % 2 == 0, 0, true}; });  // pairs matter only in enrolment
        ASSERT_TRUE(own.Start(false, row.stopAfterCapture));
        ASSERT_TRUE(device->Pump(15 + 6, kPumpTimeout));
        ASSERT_TRUE(local.WaitFor(Callback::Template, row.deliveries));
        // Gives a late extra delivery time to arrive before the count is checked.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(local.Count(Callback::Template), row.deliveries);
        EXPECT_EQ(own.IsCaptured(), row.stopAfterCapture);
        for (const auto& call : local.Calls()) {
            if (call.kind != Callback::Template) continue;
            EXPECT_EQ(call.templateInfo.Match.nLength, 7536);
            EXPECT_EQ(call.match, pipeline.MatchBytes());
            EXPECT_EQ(call.templateInfo.Ticket.pData, nullptr);
            EXPECT_EQ(call.templateInfo.nResult, VEXTOR3_OK);
        }
        // Each row closes its own engine and unplugs its camera, so the next row starts with
        // exactly one camera attached.
        own.Close(CVextor3IrisCamera::kCloseGently);
        port->Unplug(device);
    }
}

TEST_F(EngineObjectTest, DisplayLedBlinksOnlyForACandidateAfterThirtyFrames)
{
    // A candidate is reported only for the first 20 evaluations; evaluation 1 is frame 16.
    pipeline.SetScript([](int n) { return Verdict{false, 0, n <= 20}; });  // candidates in frames 16 to 35
    auto device = Ready();
    ASSERT_TRUE(engine->Start(false, true));
    ASSERT_TRUE(device->Pump(30, kPumpTimeout));
    device->ClearLogs();
    ASSERT_TRUE(device->Pump(1, kPumpTimeout));  // frame 31: blink on
    EXPECT_EQ(LedWrites(*device), std::vector<int>{0x07 | 0x20});
    ASSERT_TRUE(device->Pump(4, kPumpTimeout));  // frames 32 to 35: already blinking
    EXPECT_EQ(LedWrites(*device).size(), 1u);
    ASSERT_TRUE(device->Pump(1, kPumpTimeout));  // frame 36: no candidate, blink off
    EXPECT_EQ(LedWrites(*device), (std::vector<int>{0x07 | 0x20, 0x07}));
    // 21 best resets equals the frames evaluated so far: 36 pumped minus 15 dropped.
    EXPECT_EQ(pipeline.bestResets, 21);
}

// Sixty-one runs is one more than the listener thread's 60 free records, so a run that kept its
// record would leave the last run without one.
TEST_F(EngineObjectTest, SixtyOneOneShotRunsEachReturnEveryRecord)
{
    // Each run delivers on its first evaluated frame, frame 16, hence 16 frames pumped per run.
    pipeline.SetScript([](int n) { return Verdict{n == 1, 1, true}; });
    auto device = Ready();
    for (std::size_t run = 1; run <= 61; ++run) {
        ASSERT_TRUE(engine->Start(false, true)) << run;
        ASSERT_TRUE(device->Pump(16, kPumpTimeout));
        ASSERT_TRUE(listener.WaitFor(Callback::Template, run)) << run;
        engine->Stop();
        // The next Start is only tried once the record from this run has come back.
        ASSERT_TRUE(Eventually([&] { return engine->ListenerThread().FreeCount() == 60; })) << run;
    }
}

TEST_F(EngineObjectTest, StartIsRefusedWhileCapturingAndLeavesAPausedRunAsItWas)
{
    // Valid on the second evaluation, which is frame 17.
    pipeline.SetScript([](int n) { return Verdict{n == 2, 1, true}; });
    auto device = Ready();
    ASSERT_TRUE(engine->Start(false, true));
    ASSERT_TRUE(device->Pump(16, kPumpTimeout));
    // Start while a run is capturing returns false and must not reset the frame count, which
    // reaches 17 below.
    EXPECT_FALSE(engine->Start(false, true));  // the run goes on
    ASSERT_TRUE(device->Pump(1, kPumpTimeout));
    EXPECT_EQ(engine->FrameCount(), 17u);
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1));

    // The run paused itself; a refused start must not make it count frames again.
    EXPECT_FALSE(engine->Start(false, true));
    // The refused start left the captured state and the frozen count untouched.
    EXPECT_TRUE(engine->IsCaptured());
    ASSERT_TRUE(device->Pump(3, kPumpTimeout));
    EXPECT_EQ(engine->FrameCount(), 17u);

    // Stop ends the captured run, so a later Start is accepted and clears the captured flag.
    engine->Stop();
    EXPECT_TRUE(engine->Start(false, true));
    EXPECT_FALSE(engine->IsCaptured());
}

TEST_F(EngineObjectTest, StopKeepsTheSerialTextPausesTheThreadsAndOnAReadyEngineDoesNothing)
{
    // A Vextor3 camera with manual pumping, so frames arrive only when the test pumps them.
    auto device = port->Plug(SimulatedDeviceConfig::Vextor3());
    device->SetManualPump();
    device->SetFrameSource(MakeConstantFrameSource(128));
    ASSERT_TRUE(engine->Create(6, nullptr, &listener, nullptr));  // the attached camera decides: model 1
    EXPECT_EQ(engine->ModelCode(), 1);
    ASSERT_TRUE(engine->Start(true, false));
    ASSERT_TRUE(device->Pump(3, kPumpTimeout));
    engine->Stop();
    EXPECT_EQ(engine->State(), CVextor3IrisCamera::kStateReady);
    EXPECT_EQ(engine->SerialText(), "DUMMY SERIAL STRING");
    // Stop brings the engine back to ready, clears the frame count and pauses both threads, but
    // keeps the serial text read at Create.
    EXPECT_EQ(engine->FrameCount(), 0u);
    EXPECT_EQ(engine->ListenerThread().RunState(), kRunPaused);
    EXPECT_EQ(engine->MonitorThread().RunState(), kRunPaused);
    // With the port log cleared, an empty log after the second Stop shows that stopping a ready
    // engine does no camera work.
    port->ClearCalls();
    engine->Stop();
    EXPECT_TRUE(port->Calls().empty());
    EXPECT_EQ(engine->SerialText(), "DUMMY SERIAL STRING");
}

TEST_F(EngineObjectTest, TheAttachedCameraDecidesTheModelAndOnlyWithoutOneTheCallersType)
{
    struct Row {
        std::vector<SimulatedDeviceConfig> attached;
        int callerType;
        int modelCode;  // 0: refused
        const char* driver;
    };
    // With nothing attached, caller types 0 to 6 map to models 1 to 7 and to their drivers, and
    // types 7 and -1 are refused. With cameras attached, the caller's type is ignored: a Tarsel is
    // chosen over a Mirel2, and a Mirel2 over a Vextor3.
    const std::vector<Row> rows = {
        {{}, 0, 1, "Vextor3"},
        {{}, 1, 3, "Vextor3"},
        {{}, 2, 2, "Vextor3"},
        {{}, 3, 5, "Vextor3"},
        {{}, 4, 4, "Vextor3"},
        {{}, 5, 6, "Tarsel"},
        {{}, 6, 7, "Mirel2"},
        {{}, 7, 0, ""},
        {{}, -1, 0, ""},
        {{SimulatedDeviceConfig::Tarsel()}, 6, 6, "Tarsel"},
        {{SimulatedDeviceConfig::Tarsel()}, 7, 6, "Tarsel"},
        {{SimulatedDeviceConfig::Plain(SimulatedDeviceConfig::MakeDevicePath("vid_0582", "pid_5608", "x"))}, 6, 1,
         "Vextor3"},
        {{SimulatedDeviceConfig::Vextor3(), SimulatedDeviceConfig::Mirel2(), SimulatedDeviceConfig::Tarsel()}, 2, 6,
         "Tarsel"},
        {{SimulatedDeviceConfig::Vextor3(), SimulatedDeviceConfig::Mirel2()}, 2, 7, "Mirel2"},
        {{SimulatedDeviceConfig::Plain(SimulatedDeviceConfig::MakeDevicePath("vid_1234", "pid_3631", "x"))}, 3, 5,
         "Vextor3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "caller type " << row.callerType << ", devices " << row.attached.size());
        std::vector<std::shared_ptr<CSimulatedDevice>> devices;
        for (const auto& config : row.attached) devices.push_back(port->Plug(config));
        CVextor3IrisCamera own(folder.c_str(), &pipeline);
        const bool made = own.Create(row.callerType, nullptr, &listener, nullptr);
        EXPECT_EQ(made, row.modelCode != 0);
        if (made) {
            EXPECT_EQ(own.ModelCode(), row.modelCode);
            // The model code is passed as the pipeline's mode at selection set-up.
            EXPECT_EQ(pipeline.mode, row.modelCode);
            const auto driver = own.Driver();
            // The casts are tried in the order Tarsel, Mirel2, Vextor3, and the first type the
            // driver casts to names it.
            const std::string kind = dynamic_cast<CTarselCamera*>(driver.get())   ? "Tarsel"
                                     : dynamic_cast<CMirel2Camera*>(driver.get()) ? "Mirel2"
                                     : dynamic_cast<CVextor3Camera*>(driver.get()) ? "Vextor3"
                                                                                    : "?";
            EXPECT_EQ(kind, row.driver);
        } else {
            EXPECT_EQ(own.State(), CVextor3IrisCamera::kStateClosed);
        }
        for (const auto& d : devices) port->Unplug(d);
    }
}

TEST_F(EngineObjectTest, AFailedSelectionSetUpLeavesTheEngineClosedWithItsThreadsStopped)
{
    // A ready engine without frame selection would run the camera and never deliver.
    auto device = PlugMirel2();
    // A failing selection set-up must make Create fail, leaving the engine closed with both
    // threads stopped and no thread abandoned.
    pipeline.setupSucceeds = false;
    EXPECT_FALSE(engine->Create(6, nullptr, &listener, nullptr));
    EXPECT_EQ(pipeline.setups, 1);
    EXPECT_EQ(engine->State(), CVextor3IrisCamera::kStateClosed);
    EXPECT_EQ(engine->ListenerThread().RunState(), kRunStopped);
    EXPECT_EQ(engine->MonitorThread().RunState(), kRunStopped);
    EXPECT_FALSE(engine->Start(false, true));
    EXPECT_FALSE(engine->HasAbandonedThread());

    // A closed engine can be created again once set-up succeeds.
    pipeline.setupSucceeds = true;
    ASSERT_TRUE(engine->Create(6, nullptr, &listener, nullptr));
    EXPECT_TRUE(engine->Start(false, true));
}

TEST_F(EngineObjectTest, ClosingARunStopsTheGraphAtOnceOnlyForTheMonitor)
{
    struct Row {
        int how;
        const char* stop;
    };
    // Immediate close stops the capture graph with Stop; gentle close uses StopWhenReady.
    for (const Row row : {Row{CVextor3IrisCamera::kCloseImmediate, "Stop"}, Row{CVextor3IrisCamera::kCloseGently, "StopWhenReady"}}) {
        SCOPED_TRACE(row.how);
        CVextor3IrisCamera own(folder.c_str(), &pipeline);
        auto device = PlugMirel2();
        ASSERT_TRUE(own.Create(6, nullptr, &listener, nullptr));
        ASSERT_TRUE(own.Start(true, false));
        port->ClearCalls();
        own.Close(row.how);
        const auto calls = port->Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), row.stop), calls.end());
        EXPECT_EQ(own.State(), CVextor3IrisCamera::kStateClosed);
        EXPECT_EQ(own.Driver(), nullptr);
        EXPECT_EQ(own.ListenerThread().RunState(), kRunStopped);
        EXPECT_EQ(own.MonitorThread().RunState(), kRunStopped);
        // Closed engines are made ready again by Create.
        EXPECT_TRUE(own.Create(6, nullptr, &listener, nullptr));
        own.Close(CVextor3IrisCamera::kCloseGently);
        port->Unplug(device);
    }
    // Each of the two rows releases the pipeline twice, once at each Close, giving 4 in total.
    EXPECT_EQ(pipeline.releases, 4);
}

TEST_F(EngineObjectTest, FramesOfAnotherSizeAreNeitherCountedNorTouched)
{
    auto device = Ready();
    // Frames of 320 by 240 are ignored, so 20 of them leave the count at 0.
    device->SetFrameSize(320, 240);
    ASSERT_TRUE(engine->Start(true, false));
    ASSERT_TRUE(device->Pump(20, kPumpTimeout));
    EXPECT_EQ(engine->FrameCount(), 0u);

    // One byte short of a 640 by 480 three-channel frame is enough to be rejected: it is not
    // counted, and no byte of it is changed.
    std::vector<std::uint8_t> shortFrame(640 * 480 * 3 - 1, 128);
    engine->OnImage(0.0, shortFrame.data(), static_cast<std::int32_t>(shortFrame.size()));
    EXPECT_EQ(engine->FrameCount(), 0u);
    EXPECT_EQ(CountBytes(shortFrame, 128), shortFrame.size());
}

TEST_F(EngineObjectTest, StateChangesFromSeveralThreadsAtOnceStaySerialised)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFrameSource(MakeConstantFrameSource(128));
    device->SetFreeRunning(0ms);
    // Every third evaluation is valid with one pair, so some runs reach capture while the other
    // threads start, stop, close and create.
    pipeline.SetScript([](int n) { return Verdict{n % 3 == 0, 1, true}; });
    ASSERT_TRUE(engine->Create(6, nullptr, &listener, nullptr));
    std::atomic<bool> done{false};
    // 60 start and stop pairs alternate enrolment and match runs against the closer's 30 close and
    // create cycles.
    std::thread starter([&] {
        for (int i = 0; i < 60; ++i) {
            engine->Start(i % 2 == 0, true);
            std::this_thread::yield();
            engine->Stop();
        }
    });
    std::thread closer([&] {
        for (int i = 0; i < 30; ++i) {
            engine->Close(i % 2 ? CVextor3IrisCamera::kCloseImmediate : CVextor3IrisCamera::kCloseGently);
            engine->Create(6, nullptr, &listener, nullptr);
        }
    });
    std::thread checker([&] {
        while (!done) {
            engine->IsConnected();
            std::this_thread::yield();
        }
    });
    starter.join();
    closer.join();
    // Set only after both workers have finished, so the checker polls IsConnected for the whole
    // time state is changing.
    done = true;
    checker.join();
    // Serialised state changes must end with every engine thread joined rather than abandoned.
    EXPECT_FALSE(engine->HasAbandonedThread());
}

}  // namespace
