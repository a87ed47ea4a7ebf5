// Test support for a program run as a child process with its standard output on a pipe, as the logon tile
// runs the authentication program: its output read as it comes, whether it handles SIGTERM yet, and how
// it ended.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/pipe_io.h"
#include "platform/process/spawn.h"
#include "testsupport/caught_signals.h"

namespace GatekinTest {

using namespace std::chrono_literals;
using Platform::Process::PipedChild;

// Starts `program` with `args`; its standard output is the returned pipe (the parent's write end is
// closed, so the pipe ends when the program does).
inline PipedChild StartPiped(const std::string& program, const std::vector<std::string>& args)
{
    PipedChild child;
    const int rc = Platform::Process::StartWithStdoutPipe(program, args, &child);
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    child.writeEnd.Reset();
    return child;
}

// The reads of the child's output until `lines` line ends have come, each read kept apart (the logon
// tile parses every read on its own), or until the output ends or `timeout` passes.
inline std::vector<std::string> ReadsUntilLines(const PipedChild& child, std::size_t lines, std::chrono::milliseconds timeout)
{
    std::vector<std::string> reads;
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (seen < lines && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (Platform::Process::WaitReadable(child.readEnd.Get(), static_cast<int>(left.count()) + 1) <= 0) break;
        const long n = Platform::Process::ReadSome(child.readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        reads.emplace_back(buffer, static_cast<std::size_t>(n));
        for (char c : reads.back()) seen += c == '\n';
    }
    return reads;
}

// Everything the child writes until its output ends or `timeout` passes.
inline std::string ReadUntilEnd(const PipedChild& child, std::chrono::milliseconds timeout)
{
    std::string out;
    for (const std::string& read : ReadsUntilLines(child, static_cast<std::size_t>(-1), timeout)) out += read;
    return out;
}

// True once process `pid` handles SIGTERM itself: its window exists and the close request is routed to it.
// Looks at least once, so a zero `timeout` asks whether it does now.
inline bool WaitUntilClosable(pid_t pid, std::chrono::milliseconds timeout)
{
    return Corvane::testsupport::WaitUntilCatching(pid, SIGTERM, timeout);
}

// The child's wait status after it ended normally with `code`.
inline bool ExitedWith(const PipedChild& child, int code)
{
    const int status = child.child->WaitStatus();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

}  // namespace GatekinTest
