// The authentication program as the logon tile runs it: its own installation folder, standard output on a
// pipe, the simulated camera, SIGTERM as the close request, and other copies of itself.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bridge/iris_util.h"

#include "tests/apps/authentication/gatekin_install.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace GatekinProcessTests {

using namespace GatekinTest;

namespace {

// Bound on how long closing may take (the engine waits at most 5 s for each of its threads).
constexpr std::uint32_t kCloseBoundMs = 8000;

class GatekinProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        // Flat grey frames: no eye is ever found, so the program waits until it is closed.
        ::unsetenv("IRIS_SIM_FRAMES");
    }
};

}  // namespace

TEST_F(GatekinProcess, TheCloseRequestEndsTheProgramWithNothingOnItsOutput)
{
    GatekinInstall install;
    PipedChild gatekin = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(gatekin.child->Pid(), 30s));
    ASSERT_TRUE(gatekin.child->RequestClose());
    ASSERT_TRUE(gatekin.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(gatekin, 0)) << gatekin.child->WaitStatus();
    EXPECT_EQ(ReadUntilEnd(gatekin, 1s), "") << "camera.cfg lies beside the engine: no notice on the report pipe";
}

// The tile asks the program to close on deselection and again on unadvising, and a request can come while
// the window is already closing or the camera is being let go: none of them may end the program abnormally.
TEST_F(GatekinProcess, RepeatedCloseRequestsEndTheProgramNormally)
{
    struct Case {
        const char* name;
        bool untilGone;  // keep asking until the program has ended
    };
    for (const Case& c : {Case{"two requests at once", false}, Case{"requests all through the closing", true}}) {
        SCOPED_TRACE(c.name);
        GatekinInstall install;
        PipedChild gatekin = install.Start({"1", "0"});
        ASSERT_TRUE(WaitUntilClosable(gatekin.child->Pid(), 30s));
        ASSERT_TRUE(gatekin.child->RequestClose());
        ASSERT_TRUE(gatekin.child->RequestClose());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseBoundMs);
        while (c.untilGone && !gatekin.child->HasExited() && std::chrono::steady_clock::now() < deadline) {
            gatekin.child->RequestClose();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(gatekin.child->WaitForExit(kCloseBoundMs));
        EXPECT_TRUE(ExitedWith(gatekin, 0)) << "wait status " << gatekin.child->WaitStatus();
        EXPECT_EQ(ReadUntilEnd(gatekin, 1s), "");
    }
}

TEST_F(GatekinProcess, ASecondCopyFromTheSamePathEndsTheFirst)
{
    GatekinInstall install;
    PipedChild first = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(first.child->Pid(), 30s));
    PipedChild second = install.Start({"1", "0"});
    ASSERT_TRUE(first.child->WaitForExit(10000));
    const int status = first.child->WaitStatus();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(WaitUntilClosable(second.child->Pid(), 30s)) << "the second copy carries on";
    ASSERT_TRUE(second.child->RequestClose());
    ASSERT_TRUE(second.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(second, 0));
}

TEST_F(GatekinProcess, ACopyFromAnotherPathIsLeftAlone)
{
    GatekinInstall install, other;
    PipedChild first = install.Start({"1", "0"});
    ASSERT_TRUE(WaitUntilClosable(first.child->Pid(), 30s));
    PipedChild second = other.Start({"1", "0"});
    // Once the second copy routes SIGTERM, it has long finished ending copies of its own program.
    ASSERT_TRUE(WaitUntilClosable(second.child->Pid(), 30s));
    EXPECT_FALSE(first.child->HasExited());
    for (PipedChild* child : {&first, &second}) {
        ASSERT_TRUE(child->child->RequestClose());
        ASSERT_TRUE(child->child->WaitForExit(kCloseBoundMs));
        EXPECT_TRUE(ExitedWith(*child, 0));
    }
}

// Someone runs the program by hand: on a terminal, the account's id and password are never written; a
// notice says why. (No registrations: the camera's eye gives the empty report, which is withheld too.)
TEST_F(GatekinProcess, OnATerminalTheReportIsWithheldAndSaidSo)
{
    GatekinInstall install;
    ::setenv("IRIS_SIM_FRAMES", "synthetic:5", 1);
    const std::string program = install.Program();
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "1", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;  // the program has ended and the terminal is gone
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    // The terminal closes while the program is still ending (its files go before its exit status is ready):
    // give it the close bound to finish.
    int status = 0;
    pid_t ended = 0;
    const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseBoundMs);
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < exitDeadline)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end by itself\n" << seen;
    }
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(seen.find("standard output is a terminal; the report is withheld"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(BT_Lib::IRIS::IRIS_Util::S_ID_MARK), std::string::npos) << seen;
    EXPECT_EQ(seen.find(BT_Lib::IRIS::IRIS_Util::S_PW_MARK), std::string::npos) << seen;
}

}  // namespace GatekinProcessTests
