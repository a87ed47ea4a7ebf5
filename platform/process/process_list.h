// Finding running processes by the executable file they run, and asking one to close.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform {
namespace Process {

// Ids, ascending, of the running processes whose executable is the file at `path` (both sides
// compared as canonical paths, so a copy of the program elsewhere does not match). Processes whose
// executable cannot be read (another user's, already gone) are skipped. Empty when `path` does not
// resolve.
std::vector<pid_t> FindProcessesByExecutable(const std::string& path);

// Asks process `pid` to close (SIGTERM). False when it cannot be signalled. Use ChildProcess for
// a child of this process: a bare id may have been reused once the process it named has ended.
bool RequestClose(pid_t pid);

}  // namespace Process
}  // namespace Platform
