// Runs a built tool as a child process with its own arguments (no shell), and collects its exit status,
// standard output and standard error. What it reads (standard input, other descriptors) comes from texts the
// test gives; a run that outlasts its bound is ended, so no test waits for ever.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"

extern char** environ;

namespace ToolTest {

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit normally (a signal)
    bool timedOut = false;  // it outlasted its bound and was ended with SIGKILL
    std::string out;
    std::string err;
};

// What a started tool reads and how long it may take.
struct ToolInput {
    std::string standardInput;                            // standard input's whole content ("": empty)
    std::vector<std::pair<int, std::string>> descriptors;  // further descriptors and their contents
    // Below CTest's 300 s, so that a tool that hangs fails its test with what it wrote, not by the timeout.
    std::chrono::milliseconds bound{240000};
};

using Corvane::testsupport::ReadFileBytes;

// A tool started with its input in owner-only files and its output going to files, until Finish.
class StartedTool {
public:
    StartedTool(const std::string& program, const std::vector<std::string>& args, const ToolInput& input = {})
        : m_folder("iris-tool-run"), m_bound(input.bound)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string in = m_folder.Write("in", input.standardInput);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_folder.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_folder.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> names;
        for (const auto& [fd, text] : input.descriptors) names.push_back(m_folder.Write("fd" + std::to_string(fd), text));
        for (std::size_t i = 0; i < names.size(); ++i)
            posix_spawn_file_actions_addopen(&actions, input.descriptors[i].first, names[i].c_str(), O_RDONLY, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~StartedTool()
    {
        if (m_pid > 0 && !m_finished) Finish(SIGKILL);
    }
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;

    pid_t Pid() const { return m_pid; }

    // Sends `signal` (0: none) and waits for the end, at most the input's bound from now; then collects.
    ToolRun Finish(int signal = 0)
    {
        ToolRun run;
        if (m_pid <= 0) return run;
        if (signal != 0) ::kill(m_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + m_bound;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= deadline && !run.timedOut) {
                run.timedOut = true;
                ::kill(m_pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_finished = true;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFileBytes(m_folder.File("out"));
        run.err = ReadFileBytes(m_folder.File("err"));
        return run;
    }

private:
    Corvane::testsupport::TempFolder m_folder;
    std::chrono::milliseconds m_bound;
    pid_t m_pid = 0;
    bool m_finished = false;
};

// Runs `program` with `args` to its end (standard input from `input`, empty by default).
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const ToolInput& input = {})
{
    return StartedTool(program, args, input).Finish();
}

// The lines of a text, each without its line break.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace ToolTest
