/*
 * Starts, closes and ends the authentication program for the tile. The argument list is built by
 * formatting a fixed command line and splitting it at its spaces. StartAuthProgram checks the
 * installed program for the effective user before it spawns anything, then starts it with a pipe
 * on its standard output. EndChild escalates from a close request to termination, and each wait is
 * bounded.
 */
#include "credprov/auth_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "credprov/tile_trace.h"
#include "platform/os/path_trust.h"
#include "platform/process/process_list.h"

namespace Corvane {
namespace Logtile {

namespace {

constexpr char kCommandLineFormat[] = " %d %d";
constexpr int kLogonMode = 1;
constexpr int kNetworkPort = 0;

}  // namespace

std::vector<std::string> AuthProgramArguments()
{
    char commandLine[100];
    std::snprintf(commandLine, sizeof commandLine, kCommandLineFormat, kLogonMode, kNetworkPort);
    std::vector<std::string> arguments;
    std::string word;
    // Walks up to and including the terminating NUL so the last word is flushed; " 1 0" gives
    // {"1", "0"}, and the leading space adds no empty word because empty words are skipped.
    for (const char* c = commandLine; ; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) arguments.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return arguments;
}

std::string StartAuthProgram(const std::string& path, Platform::Process::PipedChild* out)
{
    // The installation check comes first, so a program that fails it is never started.
    std::string problem = Platform::InstalledProgramProblem(path, ::geteuid());
    if (!problem.empty()) return problem;
    const int error = Platform::Process::StartWithStdoutPipe(path, AuthProgramArguments(), out);
    if (error != 0) problem = path + ": cannot be started: " + std::strerror(error);
    return problem;
}

void CloseAuthProgram(const std::string& installPath)
{
    const std::vector<pid_t> found = Platform::Process::FindProcessesByExecutable(installPath);
    // Only the first process found is asked to close.
    if (!found.empty()) Platform::Process::RequestClose(found.front());
}

void EndChild(Platform::Process::ChildProcess& child, std::uint32_t closeWaitMs)
{
    if (child.HasExited()) return;
    child.RequestClose();
    // Returns as soon as the child ends within closeWaitMs; otherwise the delay is traced and the
    // child is terminated.
    if (child.WaitForExit(closeWaitMs)) return;
    TileTrace("logon: program %d did not close within %u ms; ending it\n", static_cast<int>(child.Pid()),
              closeWaitMs);
    child.Terminate();
    // The second wait is bounded by kKillWaitMs; a child still running after it is only traced.
    if (!child.WaitForExit(kKillWaitMs))
        TileTrace("logon: program %d has not ended\n", static_cast<int>(child.Pid()));
}

}  // namespace Logtile
}  // namespace Corvane
