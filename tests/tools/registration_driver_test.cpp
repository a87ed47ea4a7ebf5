// The registration driver takes the id as its argument and the password as one line on standard input,
// refuses what the window could not take unchanged before it starts anything, and gives up with 1 when the
// registration program already runs for its folder, instead of waiting on a message box no one answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "staged_folder.h"
#include "tests/apps/authentication/piped_child.h"
#include "tool_run.h"

using ToolTest::Lines;
using ToolTest::RunTool;
using ToolTest::StagedFolder;
using ToolTest::ToolInput;
using ToolTest::ToolRun;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(RegistrationDriver, RefusesBadInputBeforeStartingAnything)
{
    // Its own folder, so that anything it made (a lock, secrets) would show.
    Corvane::testsupport::TempFolder folder("registration-driver");
    const std::string driver = folder.File("registration-driver");
    std::filesystem::copy_file(REGISTRATION_DRIVER, driver);
    ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string refusal;
    } cases[] = {
        {{}, "pw\n", "no ID given"},
        {{"user", "shots", "extra"}, "pw\n", "more than an ID and a folder given"},
        {{"user", "password"}, "", "no password line on standard input"},
        {{"user"}, "", "no password line on standard input"},
        {{"user"}, "\n", "the password is empty"},
        {{"user"}, "pw\r\n", "the password holds a control character"},
        {{"user"}, "p\xC3\x28w\n", "the password is not valid UTF-8"},
        {{"user"}, "p\xED\xA0\x80w\n", "the password is not valid UTF-8"},
        {{"us\xFF" "er"}, "pw\n", "the ID is not valid UTF-8"},
        {{""}, "pw\n", "the ID is empty"},
        {{"user"}, std::string(4097, 'a') + "\n", "the password line is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        const ToolRun run = RunTool(driver, c.args, {c.input, {}, 60s});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0], "registration-driver: " + c.refusal);
        EXPECT_EQ(lines[1].rfind("usage: registration-driver ID", 0), 0u);
    }
    ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"registration-driver"}) << "nothing made";
}

TEST(RegistrationDriver, EndsWithOneWhileTheRegistrationProgramRuns)
{
    StagedFolder install({ENLISTA_PROGRAM, REGISTRATION_DRIVER, BRIDGE_LIBRARY, TARSEL_LIBRARY, CAMERA_CFG});
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ToolTest::StartedTool enlista(install.File("enlista"), {"1"}, {"", {}, 60s});
    ASSERT_TRUE(GatekinTest::WaitUntilClosable(enlista.Pid(), 30s)) << "the registration window is up";

    const ToolRun driver = RunTool(install.File("registration-driver"), {"someone"}, {"pw\n", {}, 30s});
    EXPECT_FALSE(driver.timedOut) << "the driver waited on a message box";
    EXPECT_EQ(driver.status, 1) << driver.out << driver.err;
    EXPECT_NE((driver.out + driver.err).find("홍채인증 프로그램이 이미 실행 중입니다."), std::string::npos)
        << driver.out << driver.err;

    const ToolRun first = enlista.Finish(SIGTERM);
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(first.status, 0) << "the running copy was left alone until asked to close";
    ::unsetenv("QT_QPA_PLATFORM");
}
