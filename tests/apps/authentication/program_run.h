// Test support for a program run as a child process whose standard error the test reads: standard output
// and standard error go to files, the environment can be changed for the child alone, and the child can run
// as another user (the tests run as root, for whom no folder is read-only). Also a program on a terminal of
// its own. Every wait is bounded: a child still running at the end is killed.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"

extern char** environ;

namespace GatekinTest {

using namespace std::chrono_literals;

// What the child's environment changes: each name set to its value, or removed when the value is nullopt.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// The account tests run a child as when it must not be root: "nobody".
constexpr uid_t kNobody = 65534;

namespace ProgramRunDetail {

inline std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace ProgramRunDetail

// A started child: standard input `input` (/dev/null when empty), standard output and error in files of its
// own; `coreLimit`, when given, its core file size limits, set before it changes user.
class CProgramRun {
public:
    CProgramRun(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& changes = {},
                std::optional<uid_t> asUser = std::nullopt, const std::string& input = "",
                std::optional<rlimit> coreLimit = std::nullopt)
        : m_files("iris-program-run")
    {
        const std::string inPath = input.empty() ? std::string("/dev/null") : m_files.Write("in", input);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envp = ProgramRunDetail::ChangedEnvironment(changes);
        std::vector<char*> argvPointers = ProgramRunDetail::Pointers(argv), envpPointers = ProgramRunDetail::Pointers(envp);
        const std::string out = m_files.File("out"), err = m_files.File("err");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the test program has threads. The files are opened before the
            // change of user, so they are the test's.
            const int in = ::open(inPath.c_str(), O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
            if (coreLimit && ::setrlimit(RLIMIT_CORE, &*coreLimit) != 0) ::_exit(126);
            if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0 || ::setuid(*asUser) != 0))
                ::_exit(126);
            ::execve(program.c_str(), argvPointers.data(), envpPointers.data());
            ::_exit(127);
        }
        EXPECT_GT(m_pid, 0) << "cannot start " << program;
    }
    ~CProgramRun()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
    }
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    pid_t Pid() const { return m_pid; }

    // True once the child has ended within `timeout`.
    bool WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_ended && m_pid > 0) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_ended = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(5ms);
        }
        return m_ended;
    }

    // The exit status of a child that ended normally; -1 while it runs or when a signal ended it.
    int ExitStatus() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    int WaitStatus() const { return m_ended ? m_status : -1; }

    bool Signal(int signal) const { return m_pid > 0 && !m_ended && ::kill(m_pid, signal) == 0; }

    std::string Out() const { return Corvane::testsupport::ReadFileBytes(m_files.File("out")); }
    std::string Err() const { return Corvane::testsupport::ReadFileBytes(m_files.File("err")); }

    // True once standard error holds `text` within `timeout`.
    bool WaitForErr(const std::string& text, std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Err().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

private:
    Corvane::testsupport::TempFolder m_files;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = -1;
};

// How a program run to its end went.
struct ProgramRun {
    bool ended = false;  // false: it was still running at the bound (and was killed)
    int status = -1;     // exit status; -1 when a signal ended it or it did not end
    std::string out, err;
};

// Runs `program` until it ends, at most `bound`, with `input` on its standard input.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const EnvironmentChanges& changes = {}, std::optional<uid_t> asUser = std::nullopt,
                             std::chrono::milliseconds bound = 30s, const std::string& input = "")
{
    CProgramRun child(program, args, changes, asUser, input);
    ProgramRun run;
    run.ended = child.WaitForExit(bound);
    run.status = child.ExitStatus();
    run.out = child.Out();
    run.err = child.Err();
    return run;
}

// A program on a terminal of its own: standard input, output and error all on it, read as they come.
class CTerminalRun {
public:
    CTerminalRun(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers = ProgramRunDetail::Pointers(argv);
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::execv(program.c_str(), pointers.data());
            ::_exit(127);
        }
        EXPECT_GT(m_pid, 0) << "cannot start " << program << " on a terminal";
    }
    ~CTerminalRun()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
        if (m_terminal >= 0) ::close(m_terminal);
    }
    CTerminalRun(const CTerminalRun&) = delete;
    CTerminalRun& operator=(const CTerminalRun&) = delete;

    // Reads the terminal until it shows `text`, it closes, or `timeout` passes; true when shown.
    bool WaitForText(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline && ReadSome()) {
        }
        return m_seen.find(text) != std::string::npos;
    }

    // True once the child has ended within `timeout` (what it still writes is read meanwhile).
    bool WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_ended) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_ended = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            if (!ReadSome()) std::this_thread::sleep_for(10ms);
        }
        return m_ended;
    }

    int ExitStatus() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    bool Signal(int signal) const { return m_pid > 0 && !m_ended && ::kill(m_pid, signal) == 0; }
    const std::string& Seen() const { return m_seen; }

private:
    // Waits up to 50 ms for output and keeps it; false once the terminal is gone (the program has ended).
    bool ReadSome()
    {
        pollfd ready{m_terminal, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) return true;
        char buffer[512];
        const ssize_t n = ::read(m_terminal, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_terminal = -1;
    bool m_ended = false;
    int m_status = -1;
    std::string m_seen;
};

}  // namespace GatekinTest
