/*
 * Opens a TCP connection to a loopback port with a bounded wait and sends byte buffers over it.
 * Connect checks the address, port and time-out before any socket exists, connects without
 * blocking and polls for the outcome, then makes the socket blocking with a send time-out. Send
 * loops until every byte is out. The descriptor m_fd is the only state: -1 means closed, and a new
 * Connect or any failed send closes it.
 */
#include "platform/btlib/network_io3.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform {
namespace Btlib {

namespace {

bool Fail(std::string* error, const std::string& why)
{
    // The caller may pass no error string; the text is always FAILED_MARK followed by the reason.
    if (error) *error = std::string(Network_IO3::FAILED_MARK) + why;
    return false;
}

std::string ErrnoText(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

}  // namespace

Network_IO3::~Network_IO3() { Close(); }

void Network_IO3::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool Network_IO3::Connect(const S_Interface_Info& info, std::string* error)
{
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, info.IP.c_str(), &address.sin_addr) != 1) return Fail(error, "not an IPv4 address");
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) return Fail(error, "not a loopback address");
    if (info.Port < 1 || info.Port > 65535) return Fail(error, "port out of range");
    if (info.Timeout_Ms < 1) return Fail(error, "time-out must be positive");
    address.sin_port = htons(static_cast<std::uint16_t>(info.Port));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(error, ErrnoText("socket", errno));
    // Until m_fd is set at the end, the new descriptor is held only here, so every failure after
    // socket() must close it through this lambda.
    auto failWith = [&](const std::string& why) {
        ::close(fd);
        return Fail(error, why);
    };

    // Connect without blocking, then wait for the outcome at most the time-out.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS is the usual answer of a non-blocking connect; any other error, such as a
        // refusal, fails at once.
        if (errno != EINPROGRESS) return failWith(ErrnoText("connect", errno));
        pollfd waitFor{fd, POLLOUT, 0};
        int ready = 0;
        do {
            // A wait cut short by a signal is begun again.
            ready = ::poll(&waitFor, 1, info.Timeout_Ms);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return failWith("connect: timed out");
        if (ready < 0) return failWith(ErrnoText("poll", errno));
        int soError = 0;
        socklen_t length = sizeof soError;
        // Being writable does not mean connected: SO_ERROR holds the outcome, for example
        // ECONNREFUSED when nothing listens.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) return failWith(ErrnoText("getsockopt", errno));
        if (soError != 0) return failWith(ErrnoText("connect", soError));
    }

    // From here sends block, each at most the time-out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failWith(ErrnoText("fcntl", errno));
    timeval limit{};
    // For 2500 ms this gives 2 seconds and 500000 microseconds.
    limit.tv_sec = info.Timeout_Ms / 1000;
    limit.tv_usec = (info.Timeout_Ms % 1000) * 1000;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return failWith(ErrnoText("setsockopt", errno));
    m_fd = fd;
    return true;
}

bool Network_IO3::Send(const std::uint8_t* data, std::size_t size, std::string* error)
{
    if (m_fd < 0) return Fail(error, "not connected");
    if (size > 0 && data == nullptr) return Fail(error, "no data");
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because Close calls close(), which may change it.
            const int code = errno;
            Close();
            // Under SO_SNDTIMEO a send that waits too long fails with EAGAIN or EWOULDBLOCK,
            // reported as a time-out.
            return Fail(error, code == EAGAIN || code == EWOULDBLOCK ? "send: timed out" : ErrnoText("send", code));
        }
        // A partial send moves past the bytes that went out and the loop sends the rest.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace Btlib
}  // namespace Platform
