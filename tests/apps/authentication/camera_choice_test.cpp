// The camera the authentication program gets: with none attached and none chosen, or with the simulated
// camera chosen where no development.cfg allows it, the program takes the missing-camera path (its error
// line, then it closes) and the trace says why; nothing stands in for the camera.
#include <gtest/gtest.h>

#include <string>

#include "bridge/iris_util.h"
#include "platform/capture/v4l2_port.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_environment_value.h"
#include "tests/apps/authentication/gatekin_install.h"

namespace CameraChoiceTests {

using namespace GatekinTest;

namespace {

using Corvane::testsupport::ScopedEnvironmentValue;

constexpr std::uint32_t kCloseBoundMs = 10000;

}  // namespace

TEST(GatekinCamera, WithoutACameraItChoseOrMayUseTheProgramSaysSoAndCloses)
{
    if (!Platform::Capture::CV4l2CapturePort().Devices().empty()) GTEST_SKIP() << "a V4L2 camera is attached";
    const struct {
        const char* name;
        const char* camera;  // IRIS_CAMERA; null: unset
        bool developmentSettings;
        const char* traced;  // on standard error; null: the camera runs and the eye is enrolled
    } rows[] = {
        {"no camera chosen", nullptr, true, "capture: no camera found"},
        {"the real camera chosen", "v4l2", true, "capture: no camera found"},
        {"the simulated camera chosen without development.cfg", "sim", false,
         "capture: IRIS_CAMERA=sim not honoured: the simulated camera is not allowed here (development.cfg: missing); "
         "no camera"},
        {"the simulated camera chosen with development.cfg", "sim", true, nullptr},
    };
    ScopedEnvironmentValue offscreen("QT_QPA_PLATFORM", "offscreen");
    ScopedEnvironmentValue traceOn("IRIS_TRACE", "1");
    ScopedEnvironmentValue eye("IRIS_SIM_FRAMES", "synthetic:5");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ScopedEnvironmentValue camera("IRIS_CAMERA", r.camera);
        GatekinInstall install;
        if (!r.developmentSettings) fs::remove(install.Folder() / "development.cfg");
        // Enrolment, a capture without registrations; standard error (the trace) into a file, where the
        // tile's way of starting the program would drop it.
        const std::string errors = install.Folder() / "stderr.txt";
        PipedChild gatekin = StartPiped("/bin/sh", {"-c", "exec \"$0\" 2 0 2>\"$1\"", install.Program(), errors});
        const std::string out = ReadUntilEnd(gatekin, 30s);
        ASSERT_TRUE(gatekin.child->WaitForExit(kCloseBoundMs));
        EXPECT_TRUE(ExitedWith(gatekin, 0)) << gatekin.child->WaitStatus();
        const std::string trace = Corvane::testsupport::ReadFileBytes(errors);
        if (r.traced) {
            EXPECT_EQ(out, "오류!!! VEXTOR를 연결하십시오\n");
            EXPECT_NE(trace.find(r.traced), std::string::npos) << trace;
        } else {
            EXPECT_NE(out.find(BT_Lib::IRIS::IRIS_Util::S_TC_MARK), std::string::npos) << "no enrolment report: " << out;
            EXPECT_EQ(trace.find("no camera"), std::string::npos) << trace;
        }
    }
}

}  // namespace CameraChoiceTests
