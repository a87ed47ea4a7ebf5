// Runs a piece of code in a child process whose file writes all fail, as on a full disk.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace Corvane {
namespace testsupport {

// Forks; the child lowers its file size limit to 0 (every write of a byte fails with EFBIG, creating an
// empty file still works), runs `body` and exits with its result. Returns that exit status, or -1 when the
// child could not be made or did not exit normally. The child must not touch what the parent's other
// threads hold (it runs only this thread).
inline int ExitStatusWithWritesFailing(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write over the limit then fails instead of ending the process
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
}  // namespace Corvane
