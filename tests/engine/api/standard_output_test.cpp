// The engine never writes on standard output: in the authentication program that is the logon tile's pipe,
// which takes what it reads there for the report. A whole life of the engine runs with the descriptor
// redirected, including every place that has something to say (no camera.cfg, a refused one, the drivers'
// LED lines, a lost camera).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/api/vextor3_iris_camera.h"
#include "engine_test_support.h"
#include "platform/capture/synthetic_frame_source.h"
#include "platform/os/trace.h"
#include "testsupport/captured_output.h"

using namespace EngineTest;

namespace {

class StandardOutputTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Platform::SetTraceSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(traceLock);
            traced += line;
        });
        capturedOut.emplace(STDOUT_FILENO);
        capturedErr.emplace(STDERR_FILENO);
    }
    void TearDown() override
    {
        Vextor3_Destroy();
        EndCapture();
        EngineFixture::TearDown();
        Platform::SetTraceSink({});
    }
    // Gives standard output and standard error back; what they received is in `out` and `err`. The
    // assertions of the engine's life come after it, and one that leaves the test early gets the streams
    // back through TearDown (CapturedOutput then writes out what they held: the failure's own text).
    void EndCapture()
    {
        if (!capturedOut) return;
        err = capturedErr->Text();
        out = capturedOut->Text();
        capturedErr.reset();
        capturedOut.reset();
    }
    int Create()
    {
        VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, &preview, &listener, 1, nullptr};
        return Vextor3_Create(&param);
    }

    RecordingListener listener;
    RecordingPreview preview;
    std::mutex traceLock;
    std::string traced;
    std::optional<Corvane::testsupport::CapturedOutput> capturedOut, capturedErr;
    std::string out, err;
};

TEST_F(StandardOutputTest, AWholeLifeOfTheEngineWritesNothingThere)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetFrameSource(MakeSyntheticEyeFrameSource(5));
    device->SetFreeRunning(0ms);

    // No camera.cfg: the notice goes to standard error.
    ASSERT_EQ(Create(), VEXTOR3_OK);
    SlowCameraChecks();  // the lost camera comes later, when the test stalls it
    ASSERT_EQ(Vextor3_Start(CAPTURE_ENROL, true), VEXTOR3_OK);
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 1, 30s));
    Vextor3_Stop();
    const Callback enrolled = listener.Calls().back();
    ASSERT_EQ(enrolled.templateInfo.nResult, VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    ASSERT_TRUE(listener.WaitFor(Callback::Template, 2, 30s));
    std::vector<std::uint8_t> ticket = enrolled.ticket, receipt = enrolled.receipt;
    std::vector<std::uint8_t> garbage(7536, 1);
    const IRIS_TEMPLATE t{12, ticket.data(), 304}, r{12, receipt.data(), 320}, g{12, garbage.data(), 7536};
    EXPECT_EQ(Vextor3_Compare(&t, &r, &g, nullptr), VEXTOR3_E_BAD_MATCH_TEMPLATE);  // the LED lines
    char serial[64];
    EXPECT_EQ(Vextor3_GetSerial(serial, sizeof serial), VEXTOR3_OK);
    Vextor3_Destroy();

    // A camera.cfg others may write is refused; then the camera stalls and is taken for a lost one.
    const std::string config = temp->Write("camera.cfg", "MAX_CNT_LATENCE=500\n");
    ASSERT_EQ(::chmod(config.c_str(), 0666), 0);
    ASSERT_EQ(Create(), VEXTOR3_OK);
    {
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        ExistingEngine()->MonitorThread().SetCheckPeriod(100);
    }
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    ASSERT_TRUE(device->WaitForFrames(device->FramesDelivered() + 20, WaitBound(30s)));
    device->SetStalled(true);
    EXPECT_TRUE(listener.WaitFor(Callback::Removed, 1, 10s));
    EXPECT_TRUE(Eventually([] { return CVextor3IrisCamera::LiveObjects() == 0; }));

    EndCapture();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Can't open file: camera.cfg\n"), std::string::npos) << err;
    std::lock_guard<std::mutex> guard(traceLock);
    EXPECT_NE(traced.find("camera.cfg refused: writable by group or others (mode 0666)"), std::string::npos) << traced;
    EXPECT_NE(traced.find("CMirel2Camera::controlIrDisplayLed"), std::string::npos) << traced;
}

}  // namespace
