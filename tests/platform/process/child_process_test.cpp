/*
 * Tests process control through a scripted child. Each ChildFolder holds its own copy of the
 * child, driven by a script file; the child leaves marker files in that folder, such as its
 * starts, its open descriptors and the signals it got, and the tests read these back.
 * StartWithStdoutPipe launches the child with a pipe on its stdout. ReadUntilExit drains that
 * pipe, and the child object then waits for, signals and reaps the child.
 * FindProcessesByExecutable locates running copies by their executable path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/pipe_io.h"
#include "platform/process/process_list.h"
#include "platform/process/spawn.h"
#include "testsupport/scripted_child_folder.h"

using namespace Platform::Process;
using Corvane::testsupport::OpenDescriptorCount;
using Corvane::testsupport::WaitFor;

namespace {

// A private folder with a copy of the scripted child.
class ChildFolder : public Corvane::testsupport::ScriptedChildFolder {
public:
    // Each folder holds its own copy, so every child has a distinct executable path, which the
    // process-list test relies on.
    ChildFolder() : ScriptedChildFolder(SCRIPTED_CHILD, "child") {}
};

// Everything the child writes until the pipe has no writer left but ours.
std::string ReadUntilExit(PipedChild& piped)
{
    // The test keeps the pipe's write end open, so end-of-file never comes; the loop ends when the
    // pipe is empty and the child has exited, or when a check or read fails.
    std::string text;
    char buffer[256];
    for (;;) {
        std::size_t available = 0;
        WaitReadable(piped.readEnd.Get(), 20);
        if (!BytesAvailable(piped.readEnd.Get(), &available)) break;
        if (available == 0) {
            // With nothing pending, only the child's exit ends the loop; otherwise it polls again
            // for up to 20 ms.
            if (piped.child->HasExited()) break;
            continue;
        }
        const long n = ReadSome(piped.readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

TEST(Spawn, ChildGetsOnlyItsOutputPipeAndArguments)
{
    ChildFolder folder;
    // The script gives the bytes to write in hex and the exit code, 3.
    folder.Script("write 68656C6C6F0A\nexit 3\n");  // "hello\n"
    // A descriptor without close-on-exec must still not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);

    PipedChild piped;
    // The start call returns 0 on success and an errno value on failure, as the ENOENT case shows.
    ASSERT_EQ(StartWithStdoutPipe(folder.Program(), {"1", "0"}, &piped), 0);
    EXPECT_EQ(ReadUntilExit(piped), "hello\n");
    EXPECT_EQ(WEXITSTATUS(piped.child->WaitStatus()), 3);
    ::close(leaky);

    const std::string pid = std::to_string(piped.child->Pid());
    // The starts file records the child's pid and then its arguments.
    EXPECT_EQ(folder.Read("starts"), pid + " 1 0\n");
    // The child lists its open descriptors: only 0, 1 and 2, so the leaky descriptor did not reach
    // it.
    EXPECT_EQ(folder.Read("fds." + pid), "0\n1\n2\n");
    // Our ends are close-on-exec, so no other child inherits them.
    EXPECT_TRUE(::fcntl(piped.readEnd.Get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(piped.writeEnd.Get(), F_GETFD) & FD_CLOEXEC);
}

TEST(Spawn, MissingProgramFailsWithNothingLeftOpen)
{
    // The count is taken before the failing start so any pipe end left open would show up.
    const int before = OpenDescriptorCount();
    PipedChild piped;
    EXPECT_EQ(StartWithStdoutPipe("/nonexistent/gatekin", {}, &piped), ENOENT);
    EXPECT_EQ(piped.child, nullptr);
    EXPECT_FALSE(piped.readEnd);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(ChildProcess, CloseRequestThenKillForAChildThatIgnoresIt)
{
    ChildFolder folder;
    // The child ignores SIGTERM, touches ready once set up, and then sleeps for 20 s.
    folder.Script("ignore-term\ntouch ready\nsleep 20000\n");
    PipedChild piped;
    ASSERT_EQ(StartWithStdoutPipe(folder.Program(), {}, &piped), 0);
    // Waiting for ready makes sure the child ignores the close request before the request is sent.
    ASSERT_TRUE(WaitFor([&] { return folder.Has("ready"); }));

    EXPECT_FALSE(piped.child->HasExited());
    EXPECT_TRUE(piped.child->RequestClose());
    // RequestClose reports the signal as sent, but the child is still running after 100 ms;
    // ignored.<pid> shows it received the signal.
    EXPECT_FALSE(piped.child->WaitForExit(100));
    EXPECT_TRUE(folder.Has("ignored." + std::to_string(piped.child->Pid())));
    EXPECT_TRUE(piped.child->Terminate());
    EXPECT_TRUE(piped.child->WaitForExit(2000));
    // Terminate ends the child by a signal, which WIFSIGNALED confirms from the reaped status.
    EXPECT_TRUE(WIFSIGNALED(piped.child->WaitStatus()));
    // Once reaped, its id is no longer ours to signal.
    EXPECT_FALSE(piped.child->RequestClose());
    EXPECT_FALSE(piped.child->Terminate());
}

TEST(ProcessList, FindsOnlyTheCopyAtThePathAndClosesIt)
{
    // Both copies have the same file name and script; they differ only in their folder.
    ChildFolder here, elsewhere;
    here.Script("wait-term 20000\n");
    elsewhere.Script("wait-term 20000\n");
    PipedChild first, second;
    ASSERT_EQ(StartWithStdoutPipe(here.Program(), {}, &first), 0);
    ASSERT_EQ(StartWithStdoutPipe(elsewhere.Program(), {}, &second), 0);
    // Both starts files exist, so both children are running before the search begins.
    ASSERT_TRUE(WaitFor([&] { return here.Has("starts") && elsewhere.Has("starts"); }));

    // The search matches the full executable path, so the copy in the other folder is not listed.
    EXPECT_EQ(FindProcessesByExecutable(here.Program()), std::vector<pid_t>{first.child->Pid()});
    EXPECT_TRUE(FindProcessesByExecutable("/nonexistent/child").empty());
    // The free RequestClose works from a bare pid; the child's terminated marker confirms the
    // signal.
    ASSERT_TRUE(RequestClose(first.child->Pid()));
    EXPECT_TRUE(first.child->WaitForExit(5000));
    EXPECT_TRUE(here.Has("terminated." + std::to_string(first.child->Pid())));
    EXPECT_FALSE(second.child->HasExited());
    EXPECT_TRUE(FindProcessesByExecutable(here.Program()).empty());
    // The second child is stopped so the test leaves no process running.
    second.child->Terminate();
    EXPECT_TRUE(second.child->WaitForExit(2000));
}
