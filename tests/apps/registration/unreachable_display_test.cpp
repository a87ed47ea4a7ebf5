// The three programs that open windows (gatekin, enlista and the registration driver) where the display is
// named but the toolkit cannot start on it (a stale DISPLAY, as after sudo over ssh; a WAYLAND_DISPLAY that
// names no compositor; a platform Qt has no plugin for), or where none is named: each ends with one line
// "NAME: forms: no display: REASON" and exit status 1, never with the toolkit's lines and abort, and before
// it makes or ends anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"
#include "tests/apps/authentication/program_run.h"
#include "tests/apps/registration/registration_install.h"

namespace {

using namespace std::chrono_literals;
using GatekinTest::EnvironmentChanges;
using RegistrationTest::RegistrationInstall;
namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

}  // namespace

TEST(UnreachableDisplay, EachProgramEndsWithOneLineBeforeItMakesOrEndsAnything)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    RegistrationInstall install;
    // A running copy of gatekin, which a gatekin that went on would end.
    GatekinTest::PipedChild running = install.Start("gatekin", {"1", "0"});
    ASSERT_TRUE(GatekinTest::WaitUntilClosable(running.child->Pid(), 30s));
    // The state folder is the installation's own: what a start makes (the lock, the secrets) would show here.
    const std::set<std::string> before = Names(install.Folder());
    // Where a compositor's socket would be, with none.
    const Corvane::testsupport::TempFolder runtime("no-compositor");
    const struct {
        const char* what;
        EnvironmentChanges environment;
        std::string reason;  // what the line's reason holds
    } displays[] = {
        // (Should an X server serve :77 here, the program opens its window and the run's bound fails the row.)
        {"an X display nobody serves",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":77"}, {"WAYLAND_DISPLAY", std::nullopt}},
         ":77"},
        {"a Wayland display no compositor serves",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "iris-no-compositor"}, {"XDG_RUNTIME_DIR", runtime.Path().string()},
          {"DISPLAY", std::nullopt}},
         ""},
        {"a platform Qt has no plugin for", {{"QT_QPA_PLATFORM", "bogus"}}, "\"bogus\""},
        {"no display named",
         {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         "DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)"},
    };
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string input;
    } programs[] = {{"gatekin", {"1", "0"}, ""}, {"enlista", {"1"}, ""}, {"registration-driver", {"bob"}, "pw-b\n"}};
    for (const auto& display : displays) {
        for (const auto& program : programs) {
            SCOPED_TRACE(std::string(display.what) + ", " + program.name);
            // Bounded as a run that ends before any window: one that opened a window would wait for a person.
            const GatekinTest::ProgramRun run = GatekinTest::RunProgram(install.File(program.name), program.args,
                                                                        display.environment, std::nullopt, 15s, program.input);
            // Not ASSERT: the running copy is still to be closed.
            EXPECT_TRUE(run.ended) << "it went on";
            EXPECT_EQ(run.status, 1) << run.err;
            const std::string line = program.name + ": forms: no display: ";
            EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
            EXPECT_GT(run.err.size(), line.size() + 1) << "a reason: " << run.err;
            EXPECT_TRUE(std::count(run.err.begin(), run.err.end(), '\n') == 1 && run.err.back() == '\n')
                << "one line: " << run.err;
            EXPECT_NE(run.err.find(display.reason), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(Names(install.Folder()), before) << "it made something";
            EXPECT_FALSE(running.child->HasExited()) << "it ended the running copy";
        }
    }
    ASSERT_TRUE(running.child->RequestClose());
    ASSERT_TRUE(running.child->WaitForExit(10000));
    EXPECT_TRUE(GatekinTest::ExitedWith(running, 0));
    ::unsetenv("IRIS_CAMERA");
}
