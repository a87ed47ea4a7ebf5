/*
 * Thin wrappers over ioctl, poll and read for a pipe; they keep no state and differ from the calls
 * only in how signals and errors come back.
 */
#include "platform/process/pipe_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {
namespace Process {

bool BytesAvailable(int fd, std::size_t* count)
{
    int waiting = 0;
    if (!count || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) return false;
    *count = static_cast<std::size_t>(waiting);
    return true;
}

int WaitReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    const int rc = ::poll(&entry, 1, timeoutMs);
    // An interrupted poll counts as a time-out, so a caller looping on 0 never sees EINTR.
    if (rc < 0) return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

long ReadSome(int fd, void* buffer, std::size_t bytes)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, bytes);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

}  // namespace Process
}  // namespace Platform
