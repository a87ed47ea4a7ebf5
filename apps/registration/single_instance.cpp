/*
 * Keeps one running copy by taking a non-blocking exclusive flock on the lock file and holding its
 * descriptor in m_fd until Release or destruction. Closing that descriptor is what drops the lock.
 */
#include "apps/registration/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace IRIS_App {

CInstanceLock::~CInstanceLock()
{
    Release();
}

void CInstanceLock::Release()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

E_Instance_Lock CInstanceLock::Acquire(const std::string& path, std::string* reason)
{
    // A second call first closes any descriptor it already holds, and any failure below leaves
    // nothing held.
    Release();
    auto fail = [&](const std::string& why) {
        if (reason) *reason = path + ": " + why;
        return E_Instance_Lock::Failed;
    };
    // Not following a link, and not blocking on a FIFO someone left there.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    if (fd < 0) return fail(errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because the close below may overwrite it.
        const int error = errno;
        ::close(fd);
        // This is not a failure, so `reason` is left untouched.
        if (error == EWOULDBLOCK) return E_Instance_Lock::HeldByAnother;
        return fail(std::string("cannot lock: ") + std::strerror(error));
    }
    m_fd = fd;
    return E_Instance_Lock::Acquired;
}

}  // namespace IRIS_App
