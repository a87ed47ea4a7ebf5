// Runs a built tool as a child process with its own arguments (no shell), and collects its exit status,
// standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/temp_folder.h"

extern char** environ;

namespace ToolTest {

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit normally (a signal)
    std::string out;
    std::string err;
};

using Corvane::testsupport::ReadFileBytes;

// Runs `program` with `args`; standard input is /dev/null.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args)
{
    Corvane::testsupport::TempFolder folder("iris-tool-run");
    const std::string outFile = folder.File("out"), errFile = folder.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFileBytes(outFile);
    run.err = ReadFileBytes(errFile);
    return run;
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
