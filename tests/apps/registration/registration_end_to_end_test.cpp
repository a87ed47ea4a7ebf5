// Registration and logon end to end, as processes over the simulated camera showing synthetic eyes: in a
// fresh installation the registration window (driven by the test's driver program, over the real bridge and
// engine) registers one eye; then the authentication program, started as the logon tile starts it, reports
// that account's id and password for another capture of the same eye and nothing for another eye.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/registration_file.h"
#include "testsupport/file_bytes.h"
#include "tests/apps/registration/registration_install.h"
#include "tests/apps/registration/registration_window_support.h"
#include "tests/tools/tool_run.h"

using namespace RegistrationTest;

namespace {

// Bounds, not expectations: capture and template making take far less on any machine, also instrumented.
constexpr auto kCaptureBound = 180s;
constexpr const char* kEye = "synthetic:21";
constexpr const char* kOtherEye = "synthetic:22";

// The simulated camera showing `frames` to the processes started while it lives.
class SimulatedCamera {
public:
    explicit SimulatedCamera(const char* frames)
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        ::setenv("IRIS_SIM_FRAMES", frames, 1);
    }
    ~SimulatedCamera()
    {
        for (const char* name : {"IRIS_CAMERA", "IRIS_SIM_FRAMES"}) ::unsetenv(name);
    }
};

// A starter for the program that keeps its standard error (the trace) in `trace`: the programs are
// started as the logon tile starts them, with standard error on /dev/null.
void WriteTracedStarter(const std::string& starter, const std::string& program, const std::string& trace)
{
    std::ofstream(starter) << "#!/bin/sh\nexec '" << program << "' \"$@\" 2>'" << trace << "'\n";
    std::filesystem::permissions(starter, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}


}  // namespace

TEST(RegistrationEndToEnd, GatekinMatchesWhatTheRegistrationWindowRegistered)
{
    RegistrationInstall install;
    const std::string id = "e2e-user", password = "pw 한글 1!";
    {
        SimulatedCamera camera(kEye);
        // The password on standard input, as the driver takes it.
        const ToolTest::ToolRun driver = ToolTest::RunTool(install.File("registration-driver"), {id, ScreenshotPath("")},
                                                           {password + "\n", {}, kCaptureBound});
        ASSERT_EQ(driver.status, 0) << driver.out << driver.err;
        EXPECT_NE(driver.out.find("registered " + id + ": 1 registration(s)"), std::string::npos) << driver.out;
    }
    // The installation made its own secrets, and the registration is stored under them.
    EXPECT_TRUE(fs::exists(install.File("iris-brantor.key")));
    EXPECT_TRUE(fs::exists(install.File("template-cipher.cfg")));
    BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path(install.File("iris-brantor.key"));
    const BT_Lib::IRIS::S_Registration_Load file = BT_Lib::IRIS::Registration_File::Load(
        install.File("iris-brantor.dat"), IRIS_App::frmAuth::SEED_SELECTOR, IRIS_App::frmAuth::SEED_CODE);
    BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path("");
    EXPECT_TRUE(file.Complete()) << file.Problems.at(0);
    ASSERT_EQ(file.Records.size(), 1u);

    {
        // Another capture of the same eye: the logon report, one line in one read, and the program ends.
        SimulatedCamera camera(kEye);
        PipedChild gatekin = install.Start("gatekin", {"1", "0"});
        const std::vector<std::string> reads = GatekinTest::ReadsUntilLines(gatekin, 1, kCaptureBound);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0], VerificationReport(id, password) + "\n");
        ASSERT_TRUE(gatekin.child->WaitForExit(10000));
        EXPECT_TRUE(GatekinTest::ExitedWith(gatekin, 0));
    }
    {
        // Another eye: no report; the program keeps trying until it is asked to close. Its trace shows
        // that eyes were captured and compared meanwhile, so the silence is a refusal, not a stall.
        SimulatedCamera camera(kOtherEye);
        const std::string trace = install.File("gatekin-trace.txt");
        WriteTracedStarter(install.File("gatekin-traced"), install.File("gatekin"), trace);
        ::setenv("IRIS_TRACE", "1", 1);
        PipedChild gatekin = install.Start("gatekin-traced", {"1", "0"});
        ::unsetenv("IRIS_TRACE");
        ASSERT_TRUE(GatekinTest::WaitUntilClosable(gatekin.child->Pid(), 30s));
        const auto deadline = std::chrono::steady_clock::now() + kCaptureBound;
        while (Corvane::testsupport::ReadFileBytes(trace).find("bridge: 미등록 홍채.") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        EXPECT_NE(Corvane::testsupport::ReadFileBytes(trace).find("bridge: 미등록 홍채."), std::string::npos) << "no comparison was made";
        EXPECT_EQ(GatekinTest::ReadUntilEnd(gatekin, 2s), "");
        EXPECT_FALSE(gatekin.child->HasExited());
        ASSERT_TRUE(gatekin.child->RequestClose());
        ASSERT_TRUE(gatekin.child->WaitForExit(10000));
        EXPECT_TRUE(GatekinTest::ExitedWith(gatekin, 0));
        EXPECT_EQ(GatekinTest::ReadUntilEnd(gatekin, 1s), "");
    }
}
