#include "platform/process/unique_fd.h"

#include <unistd.h>

namespace Platform {
namespace Process {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::Reset(int fd)
{
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace Process
}  // namespace Platform
