// The main job end to end, as the README's run command runs it: the logon demo on a staged folder registers
// a synthetic eye through the registration window, logs on with another capture of it through logon-host,
// the logon tile and the real gatekin over the simulated camera, and gets no logon for another eye. The
// steps' own output is checked, not only the demo's verdict; and a demo that cannot run says why in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

using ToolTest::Lines;
using ToolTest::RunTool;
using ToolTest::ToolRun;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDemoSettings[] = {"LOGON_DEMO_USER", "LOGON_DEMO_EYE", "LOGON_DEMO_OTHER_EYE",
                                         "LOGON_DEMO_WAIT_MS", "IRIS_SIM_DEVICE", "IRIS_SIM_FRAMES"};

class LogonDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        for (const char* name : kDemoSettings) ::unsetenv(name);
    }
    void TearDown() override
    {
        for (const char* name : kDemoSettings) ::unsetenv(name);
    }

    static ToolRun Demo(const std::string& folder, const std::string& host = LOGON_HOST)
    {
        return RunTool("/bin/bash", {LOGON_DEMO_SCRIPT, folder, host});
    }
};

// The part of the demo's output from the line starting with `from` up to the line starting with `to`.
std::string Section(const std::string& out, const std::string& from, const std::string& to)
{
    const std::size_t begin = out.find("\n" + from);
    const std::size_t end = out.find("\n" + to, begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos) return "";
    return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// One test: the staged folder is one installation, and the tile starts the gatekin at its fixed path.
TEST_F(LogonDemo, TheRegisteredEyeLogsOnAndAnotherEyeDoesNot)
{
    // A fresh installation: the registration driver makes its secrets at the first run.
    for (const char* name : {"iris-brantor.dat", "iris-brantor.key", "template-cipher.cfg"})
        fs::remove(fs::path(LOGON_TEST_FOLDER) / name);

    // Without a camera nothing can be registered, and the demo says so.
    ::setenv("IRIS_SIM_DEVICE", "none", 1);
    ToolRun run = Demo(LOGON_TEST_FOLDER);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(Has(run.err, "logon-demo: registration failed")) << run.err;
    ::unsetenv("IRIS_SIM_DEVICE");

    const std::string user = "e2e-logon";
    ::setenv("LOGON_DEMO_USER", user.c_str(), 1);
    ::setenv("LOGON_DEMO_EYE", "31", 1);
    ::setenv("LOGON_DEMO_OTHER_EYE", "32", 1);
    ::setenv("LOGON_DEMO_WAIT_MS", "5000", 1);
    run = Demo(LOGON_TEST_FOLDER);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(fs::path(LOGON_TEST_FOLDER) / "iris-brantor.dat"));

    const std::string registration = Section(run.out, "Step 1:", "Step 2:");
    EXPECT_TRUE(Has(registration, "registered " + user + ": 1 registration(s)")) << run.out;

    const std::string logon = Section(run.out, "Step 2:", "Step 3:");
    for (const std::string& line : std::vector<std::string>{"    credentials: changed after ", "    auto-logon: yes\n",
                                   "    message type: 2 (interactive logon)\n", "    user: " + user + "\n",
                                   "    password: (withheld, ",
                                   "    unload: DllCanUnloadNow S_OK, task blocks left 0, events still counted 0\n",
                                   "    result: logon\n", "  => LOGON: the tile handed over the logon record of user \"" + user})
        EXPECT_TRUE(Has(logon, line)) << line << "\n" << run.out;

    const std::string refusal = Section(run.out, "Step 3:", "Demo passed");
    for (const char* line : {"    credentials: none within 5000 ms\n", "    result: no logon\n",
                             "  => NO LOGON: no credentials within 5000 ms"})
        EXPECT_TRUE(Has(refusal, line)) << line << "\n" << run.out;
    EXPECT_FALSE(Has(refusal, "user: ")) << run.out;

    EXPECT_TRUE(Has(run.out, "Demo passed: the registered eye logged on as \"" + user + "\"")) << run.out;
    EXPECT_FALSE(Has(run.out, "demo-31-pw")) << "the password is never shown\n" << run.out;
}

TEST_F(LogonDemo, SaysInOneLineWhyItCannotRun)
{
    // A folder holding the whole set, except that its gatekin cannot be started.
    Corvane::testsupport::TempFolder unstartable("logon-demo");
    for (const char* name : {"gatekin", "registration-driver", "libbridgel.so.0", "libtarsel.so.0", "liblogtile.so",
                             "camera.cfg"})
        unstartable.Write(name, "");
    ::chmod(unstartable.File("registration-driver").c_str(), 0700);
    Corvane::testsupport::TempFolder empty("logon-demo");

    struct Case {
        std::string folder, host, waitMs, reason;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/logon-demo", LOGON_HOST, "", "/nonexistent/logon-demo is not a folder"},
        {empty.Path().string(), LOGON_HOST, "", empty.File("gatekin") + " is missing or not executable"},
        {unstartable.Path().string(), LOGON_HOST, "", unstartable.File("gatekin") + " is missing or not executable"},
        {LOGON_TEST_FOLDER, "/nonexistent/logon-host", "", "/nonexistent/logon-host is missing or not executable"},
        {LOGON_TEST_FOLDER, LOGON_HOST, "1e3", "\"1e3\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        if (!c.waitMs.empty()) ::setenv("LOGON_DEMO_WAIT_MS", c.waitMs.c_str(), 1);
        const ToolRun run = Demo(c.folder, c.host);
        ::unsetenv("LOGON_DEMO_WAIT_MS");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("logon-demo: ", 0), 0u) << run.err;
        EXPECT_TRUE(Has(run.err, c.reason)) << run.err;
    }
}
