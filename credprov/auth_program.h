// The authentication program as the tile sees it: where it is installed, how it is started, and how
// it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/spawn.h"

namespace Corvane {
namespace Logtile {

// The install path chosen when the library was built (CMake cache variable IRIS_GATEKIN_PATH).
const char* DefaultAuthProgramPath();

// How long a close request is given before the child is ended, and how long its end is then
// awaited; both bound the logon interface's wait when a tile is released.
constexpr std::uint32_t kCloseWaitMs = 3000;
constexpr std::uint32_t kKillWaitMs = 1000;

// Where the program is and how long it is given to close. Production uses the defaults; tests point
// a tile at a stand-in program through its logon interface object.
struct AuthProgramSettings {
    std::string path = DefaultAuthProgramPath();
    std::uint32_t closeWaitMs = kCloseWaitMs;
};

// The program's arguments: the command line " %d %d" made with mode 1 (logon) and port 0 (no
// loopback connection), split at its spaces.
std::vector<std::string> AuthProgramArguments();

// Starts the program at `path` with those arguments and only its standard output on a pipe, once
// the program and its installation pass Platform::InstalledProgramProblem for the host's effective
// user (whoever else can change them could run code as the host and forge a report). Returns "" or
// one line saying why nothing was started (nothing is left open then).
std::string StartAuthProgram(const std::string& path, Platform::Process::PipedChild* out);

// Asks the first running process whose executable is `installPath` to close (SIGTERM, which the
// program turns into a close of its window). Copies of the program elsewhere are left alone;
// nothing happens when none runs.
void CloseAuthProgram(const std::string& installPath);

// Ends a child the tile started: a close request, up to `closeWaitMs` for it to end, then SIGKILL
// and up to kKillWaitMs more. Returns at once for a child that has already ended.
void EndChild(Platform::Process::ChildProcess& child, std::uint32_t closeWaitMs);

}  // namespace Logtile
}  // namespace Corvane
