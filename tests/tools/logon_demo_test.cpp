// The main job end to end, as the README's run command runs it: the logon demo on a staged folder registers
// a synthetic eye through the registration window, logs on with another capture of it through logon-host,
// the logon tile and the real gatekin over the simulated camera, and gets no logon for another eye. The
// steps' own output is checked, not only the demo's verdict; the verdict fails when the password is wrong or
// the other eye was never compared (a stand-in for gatekin plays those); a demo that cannot run says why in
// one line. And ids and passwords beyond ASCII arrive in the logon record as they were typed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/staged_folder.h"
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

void Remove(const fs::path& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names) fs::remove(folder / name);
}

}  // namespace

// One test: the staged folder is one installation, and the tile starts the gatekin at its fixed path.
TEST_F(LogonDemo, TheRegisteredEyeLogsOnAndAnotherEyeDoesNot)
{
    // A fresh installation: the registration driver makes its secrets at the first run.
    Remove(LOGON_TEST_FOLDER, {"iris-brantor.dat", "iris-brantor.key", "template-cipher.cfg"});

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
    // The other eye gets the demo's own wait (10 s): a gatekin started on a busy machine, or built with the
    // sanitizers, can take more than 5 s to its first comparison.
    run = Demo(LOGON_TEST_FOLDER);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(fs::path(LOGON_TEST_FOLDER) / "iris-brantor.dat"));

    const std::string registration = Section(run.out, "Step 1:", "Step 2:");
    EXPECT_TRUE(Has(registration, "registered " + user + ": 1 registration(s)")) << run.out;

    const std::string logon = Section(run.out, "Step 2:", "Step 3:");
    for (const std::string& line : std::vector<std::string>{"    credentials: changed after ", "    auto-logon: yes\n",
                                   "    message type: 2 (interactive logon)\n", "    user: " + user + "\n",
                                   "    password: matches the registered one\n",
                                   "    unload: DllCanUnloadNow S_OK, task blocks left 0, events still counted 0\n",
                                   "    result: logon\n", "  => LOGON: the tile handed over the logon record of user \"" + user,
                                   "     the record's password is the registered one"})
        EXPECT_TRUE(Has(logon, line)) << line << "\n" << run.out;

    const std::string refusal = Section(run.out, "Step 3:", "Demo passed");
    for (const char* line : {"    credentials: none within 10000 ms\n", "    result: no logon\n",
                             "  => NO LOGON: no credentials within 10000 ms",
                             "     gatekin captured eye 32 and compared it: \"bridge: 미등록 홍채.\"",
                             "     the tile closed gatekin when it was released"})
        EXPECT_TRUE(Has(refusal, line)) << line << "\n" << run.out;
    EXPECT_FALSE(Has(refusal, "user: ")) << run.out;

    EXPECT_TRUE(Has(run.out, "Demo passed: the registered eye logged on as \"" + user + "\" with the registered password"))
        << run.out;
    EXPECT_FALSE(Has(run.out, "demo-31-pw")) << "the password is never shown\n" << run.out;
}

TEST_F(LogonDemo, SaysInOneLineWhyItCannotRun)
{
    // A folder holding the whole set, except that its gatekin cannot be started.
    Corvane::testsupport::TempFolder unstartable("logon-demo");
    for (const char* name : {"gatekin", "registration-driver", "libbridgel.so.0", "libtarsel.so.0", "liblogtile.so",
                             "camera.cfg", "development.cfg", "state-folder.cfg"})
        unstartable.Write(name, "");
    ::chmod(unstartable.File("registration-driver").c_str(), 0700);
    // One whose programs may not take the simulated camera from the environment.
    Corvane::testsupport::TempFolder undeveloped("logon-demo");
    for (const char* name : {"gatekin", "registration-driver", "libbridgel.so.0", "libtarsel.so.0", "liblogtile.so",
                             "camera.cfg"})
        undeveloped.Write(name, "");
    for (const char* name : {"gatekin", "registration-driver"}) ::chmod(undeveloped.File(name).c_str(), 0700);
    Corvane::testsupport::TempFolder empty("logon-demo");

    struct Case {
        std::string folder, host, waitMs, reason;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/logon-demo", LOGON_HOST, "", "/nonexistent/logon-demo is not a folder"},
        {empty.Path().string(), LOGON_HOST, "", empty.File("gatekin") + " is missing or not executable"},
        {unstartable.Path().string(), LOGON_HOST, "", unstartable.File("gatekin") + " is missing or not executable"},
        {undeveloped.Path().string(), LOGON_HOST, "", undeveloped.File("development.cfg") + " is missing"},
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

// The demo's verdict, against a stand-in for gatekin that does as each case says: the demo passes only
// when the record holds the registered password and gatekin's trace shows the other eye compared and
// refused while gatekin ran on.
TEST_F(LogonDemo, FailsUnlessThePasswordMatchesAndTheOtherEyeWasCompared)
{
    const fs::path folder = DEMO_STAND_IN_FOLDER;
    using ToolTest::WriteWithMode;
    const auto program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
    const auto data = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    WriteWithMode(folder / "registration-driver", "#!/bin/sh\necho \"registered $1: 1 registration(s)\"\n", program);
    for (const char* name : {"libbridgel.so.0", "libtarsel.so.0", "camera.cfg"}) WriteWithMode(folder / name, "", data);
    ToolTest::WriteDevelopmentSettings(folder);
    Corvane::testsupport::NameStateFolderIn(folder);
    // The demo's password for eye 31 (it is the demo's own, never printed).
    const std::string report = "synthetic:31 report stand-in demo-31-pw\n";
    const std::string refusal = "bridge: 미등록 홍채.";

    const struct {
        const char* what;
        std::string behaviour;  // stand-in.cfg
        int status;
        std::string says;
    } cases[] = {
        {"a faithful stand-in passes", report + "synthetic:32 trace-and-wait " + refusal + "\n", 0,
         "Demo passed"},
        {"a wrong password", "synthetic:31 report stand-in wrong-pw\nsynthetic:32 trace-and-wait " + refusal + "\n", 1,
         "  => UNEXPECTED: the record's password is not the registered one"},
        {"gatekin never ran for the other eye", report + "synthetic:32 exit\n", 1,
         "  => UNEXPECTED: gatekin's trace shows no comparison of eye 32 within 3000 ms\n"
         "     (gatekin did not start, could not open the camera or ended early; its last trace line: none)"},
        {"gatekin could not open the camera", report + "synthetic:32 trace-and-exit capture: no camera found\n", 1,
         "its last trace line: capture: no camera found)"},
        {"gatekin ended after one refusal", report + "synthetic:32 trace-later-and-exit " + refusal + "\n", 1,
         "  => UNEXPECTED: gatekin was no longer running after it refused eye 32"},
    };
    ::setenv("LOGON_DEMO_USER", "stand-in", 1);
    ::setenv("LOGON_DEMO_EYE", "31", 1);
    ::setenv("LOGON_DEMO_OTHER_EYE", "32", 1);
    ::setenv("LOGON_DEMO_WAIT_MS", "3000", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWithMode(folder / "stand-in.cfg", c.behaviour, data);
        const ToolRun run = Demo(folder.string());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, c.says)) << run.out;
        if (c.status == 0) continue;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("logon-demo: demo failed: ", 0), 0u) << run.err;
    }
}

// An accented and a Korean password (and an id beyond ASCII) typed into the registration window arrive in
// the logon record as they were typed, through the registration driver, the tile and the real gatekin.
TEST_F(LogonDemo, IdsAndPasswordsBeyondAsciiArriveAsTyped)
{
    const fs::path folder = LOGON_UNICODE_FOLDER;
    Remove(folder, {"iris-brantor.dat", "iris-brantor.key", "template-cipher.cfg"});
    const struct {
        std::string eye, id, password;
    } cases[] = {
        // könig-한, pässwörd 한글
        {"synthetic:41", "k\xC3\xB6nig-\xED\x95\x9C", "p\xC3\xA4ssw\xC3\xB6rd \xED\x95\x9C\xEA\xB8\x80"},
        // a character beyond the basic plane, and été
        {"synthetic:42", "key-user", "\xF0\x9F\x94\x91 \xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ::setenv("IRIS_SIM_FRAMES", c.eye.c_str(), 1);
        const ToolRun registered = RunTool((folder / "registration-driver").string(), {c.id}, {c.password + "\n", {}, std::chrono::minutes(5)});
        ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
        const ToolRun logon = RunTool(LOGON_HOST, {"--library", (folder / "liblogtile.so").string(), "--timeout", "30000",
                                                   "--show-password"});
        EXPECT_EQ(logon.status, 0) << logon.out << logon.err;
        EXPECT_TRUE(Has(logon.out, "\nuser: " + c.id + "\n")) << logon.out;
        EXPECT_TRUE(Has(logon.out, "\npassword: " + c.password + "\n")) << logon.out;
    }
}
