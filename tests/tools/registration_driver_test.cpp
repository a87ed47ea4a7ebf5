// The registration driver takes the id as its argument and the password as one line on standard input,
// refuses what the window could not take unchanged before it starts anything, starts as the registration
// program does in the state folder its installation names (the lock, the data file and the secrets there),
// gives up with 1 when the registration program already runs for that folder, instead of waiting on a
// message box no one answers, and without a display ends with 1 and one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "staged_folder.h"
#include "testsupport/core_dump_flags.h"
#include "testsupport/scoped_environment_value.h"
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

// A staged installation whose state-folder.cfg names "st" below it, with the test's template settings there.
struct StateBelow {
    StagedFolder install{{REGISTRATION_DRIVER, BRIDGE_LIBRARY, TARSEL_LIBRARY, CAMERA_CFG}};
    std::string state = install.File("st");
    StateBelow()
    {
        Corvane::testsupport::NameStateFolderIn(install.Path(), "st");
        std::filesystem::create_directory(state);
        std::filesystem::permissions(state, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        ToolTest::WriteTemplateSettings(state + "/template-cipher.cfg");
    }
    std::string State(const std::string& name) const { return state + "/" + name; }
};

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

// The registration window saves into the state folder, so the driver's lock and its look for registrations
// are there too, not in its own folder: else it registers while enlista runs, or makes a new key while
// registrations made under the lost one exist.
TEST(RegistrationDriver, TakesTheLockAndLooksForRegistrationsInTheStateFolder)
{
    // An eye the simulated camera shows, so that a driver that went on would register it at once.
    Corvane::testsupport::ScopedEnvironmentValue platform("QT_QPA_PLATFORM", "offscreen");
    Corvane::testsupport::ScopedEnvironmentValue camera("IRIS_CAMERA", "sim");
    Corvane::testsupport::ScopedEnvironmentValue frames("IRIS_SIM_FRAMES", "synthetic:21");
    const struct {
        const char* what;
        bool holdLock;       // st/enlista.lock held (by this test: another process to the driver)
        bool registrations;  // st/iris-brantor.dat exists and st/iris-brantor.key does not
        const char* said;    // on standard error
    } rows[] = {
        {"enlista runs", true, false, "홍채인증 프로그램이 이미 실행 중입니다."},
        {"the key is lost", false, true, "the text key's secret "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        StateBelow copy;
        int holder = -1;
        if (row.holdLock) {
            holder = ::open(copy.State("enlista.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        if (row.registrations)
            ToolTest::WriteWithMode(copy.State("iris-brantor.dat"), "registrations",
                                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const ToolRun run = RunTool(copy.install.File("registration-driver"), {"carol"}, {"pw\n", {}, 60s});
        if (holder >= 0) ::close(holder);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("registered"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(copy.State("iris-brantor.key"))) << "a key made";
        EXPECT_EQ(std::filesystem::exists(copy.State("iris-brantor.dat")), row.registrations);
        EXPECT_FALSE(std::filesystem::exists(copy.install.File("enlista.lock"))) << "a lock in the program's folder";
    }
}

// Without a display the window cannot open: one line and status 1, as enlista and gatekin end, and nothing
// made in the state folder.
TEST(RegistrationDriver, WithoutADisplayEndsWithOneAndOneLine)
{
    StateBelow copy;
    Corvane::testsupport::ScopedEnvironmentValue platform("QT_QPA_PLATFORM", nullptr);
    Corvane::testsupport::ScopedEnvironmentValue display("DISPLAY", nullptr);
    Corvane::testsupport::ScopedEnvironmentValue wayland("WAYLAND_DISPLAY", nullptr);
    // A staged copy, and the build tree's own driver, whose folder holds the other tools and a copy of the
    // tile: its installation passes the start's checks, so the display is what it says is missing.
    for (const std::string& driver : {copy.install.File("registration-driver"), std::string(REGISTRATION_DRIVER)}) {
        SCOPED_TRACE(driver);
        const ToolRun run = RunTool(driver, {"carol"}, {"pw\n", {}, 60s});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "registration-driver: forms: no display: DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)\n");
    }
    EXPECT_EQ(Entries(copy.state), std::vector<std::string>{"template-cipher.cfg"});
}

// The password lies in the driver from the moment it reads its line: before it reads, it leaves no dump of
// itself to anyone, a crash collector included (which limit 0 does not stop): its core file size limit is
// 1, soft and hard; under a hard limit of 0 it may not raise, the limit stays 0 and it makes itself
// non-dumpable, and reads on.
TEST(RegistrationDriver, AllowsNoCoreDumpBeforeItReadsThePassword)
{
    struct rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &own), 0);
    const rlim_t above = own.rlim_max == RLIM_INFINITY ? 1 << 20 : own.rlim_max;
    ASSERT_GT(above, 1u) << "this environment allows no core at all";
    // Run as nobody where the test is root: only a process that is not root shows whether it is dumpable,
    // and only then is a hard limit of 0 out of its reach.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    const struct {
        const char* what;
        rlimit inherited;
        std::pair<std::string, std::string> limits;
        bool nonDumpable;
    } rows[] = {
        {"a limit above 1", {above, own.rlim_max}, {"1", "1"}, false},
        {"a hard limit of 0 it may not raise", {0, 0}, {"0", "0"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        int input[2] = {-1, -1};
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        std::string program = REGISTRATION_DRIVER, id = "carol";
        char* argv[] = {program.data(), id.data(), nullptr};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only system calls from here on: the test program has threads.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(input[0], 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
                ::setrlimit(RLIMIT_CORE, &row.inherited) != 0 ||
                (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)))
                ::_exit(126);
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
        ::close(input[0]);
        // Its standard input stays open without a line: it waits.
        const auto seen = [&] {
            return Corvane::testsupport::CoreFileLimits(pid) == row.limits &&
                   Corvane::testsupport::NonDumpable(pid) == row.nonDumpable;
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && !seen()) std::this_thread::sleep_for(5ms);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it waits for the line";
        const auto [soft, hard] = Corvane::testsupport::CoreFileLimits(pid);
        EXPECT_EQ(soft, row.limits.first);
        EXPECT_EQ(hard, row.limits.second);
        EXPECT_EQ(Corvane::testsupport::NonDumpable(pid), row.nonDumpable);
        ::close(input[1]);  // no line at all: it refuses with 2
        const auto end = std::chrono::steady_clock::now() + 20s;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "it did not end once its input did";
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
}
