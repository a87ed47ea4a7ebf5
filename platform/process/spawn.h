// Starting a program with only its standard output on a pipe back to this process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/process/unique_fd.h"

namespace Platform {
namespace Process {

// A started child and both ends of its output pipe. The write end is this process's own copy
// (the child has its own as standard output); both ends are close-on-exec here.
struct PipedChild {
    std::shared_ptr<ChildProcess> child;
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Starts the program at `path` with `arguments` after its name, the caller's environment and
// current folder. The child's standard output is the pipe's write end, its standard input and
// error are /dev/null, every other descriptor is closed in it, and its signal mask and dispositions
// are the defaults. Returns 0 and fills *out, or an errno value (ENOENT, EACCES, EMFILE, ...) with
// nothing left open.
int StartWithStdoutPipe(const std::string& path, const std::vector<std::string>& arguments, PipedChild* out);

}  // namespace Process
}  // namespace Platform
