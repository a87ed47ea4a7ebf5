/*
 * Drives Network_IO3 against real TCP sockets on the loopback address. A helper binds a socket to
 * a port the kernel picks, and a peer thread accepts one connection and drains it. The tests check
 * that Connect, Send and Close deliver every byte in order. They check that refused or invalid
 * targets fail with FAILED_MARK followed by a fixed reason, and that sending to a peer that has
 * closed fails instead of raising SIGPIPE. Each test builds its own Network_IO3, so no state is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/btlib/network_io3.h"

using Platform::Btlib::Network_IO3;
using Platform::Btlib::S_Interface_Info;

namespace {

// A TCP socket bound to an ephemeral loopback port; listening only when asked.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        // SOCK_CLOEXEC keeps the descriptor out of any child process; if socket() fails, m_fd is
        // -1 and the bind check below fails the test.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address has port 0, which makes the kernel choose a free port; getsockname
        // then reads back the port it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
        if (listening) {
            // A backlog of one is enough because each test opens at most one connection; without
            // listen the port stays taken but connects are refused, which the refusal test relies
            // on.
            EXPECT_EQ(::listen(m_fd, 1), 0);
        }
    }
    ~LoopbackSocket() { ::close(m_fd); }
    int Port() const { return m_port; }

    // Accepts one connection, waiting at most two seconds; -1 when none came.
    int Accept()
    {
        pollfd waitFor{m_fd, POLLIN, 0};
        // poll returns 1 only when a connection is waiting; a timeout (0) or an error (-1) returns
        // -1, so accept4 is never reached and never blocks.
        if (::poll(&waitFor, 1, 2000) != 1) return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Reads from `fd` until the peer closes or two seconds pass.
std::vector<std::uint8_t> ReadUntilClosed(int fd)
{
    std::vector<std::uint8_t> got;
    for (;;) {
        pollfd waitFor{fd, POLLIN, 0};
        // A poll timeout ends the read, so a sender that never closes cannot hang the thread; the
        // two-second bound starts again for each chunk.
        if (::poll(&waitFor, 1, 2000) != 1) break;
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // recv gives 0 once the other side has closed, which Close on the Network_IO3 causes; a
        // negative value is an error, and either one ends the loop.
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Only Port is set; the connect test succeeds with the default IP, so that default must reach the
// loopback listener.
S_Interface_Info To(int port)
{
    S_Interface_Info info;
    info.Port = port;
    return info;
}

}  // namespace

TEST(Network_IO3, SendsEveryByteToALocalListener)
{
    LoopbackSocket listener(true);
    std::vector<std::uint8_t> message(200000);
    // i * 31 wraps modulo 256 (0, 31, 62, ..., 248, 23, ...), so a dropped, repeated or reordered
    // chunk breaks the byte-by-byte comparison below.
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<std::uint8_t> received;
    // received is captured by reference and read only after join, so no lock is needed.
    std::thread peer([&] {
        const int fd = listener.Accept();
        if (fd < 0) return;
        received = ReadUntilClosed(fd);
        ::close(fd);
    });

    Network_IO3 net;
    std::string error;
    ASSERT_TRUE(net.Connect(To(listener.Port()), &error)) << error;
    EXPECT_TRUE(net.Connected());
    EXPECT_TRUE(net.Send({0x40, 0x10, 0x00, 0x00}, &error)) << error;
    // 200000 bytes may need more than one write, so this also checks that Send keeps going until
    // the last byte is handed over.
    EXPECT_TRUE(net.Send(message, &error)) << error;
    // Close is what ends the peer's read loop; without it the peer would only stop after its
    // two-second poll timeout.
    net.Close();
    peer.join();

    // The expected total is 4 + 200000 = 200004: the four-byte first send, then the message, with
    // nothing lost or added.
    ASSERT_EQ(received.size(), 4 + message.size());
    EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 4),
              (std::vector<std::uint8_t>{0x40, 0x10, 0x00, 0x00}));
    EXPECT_TRUE(std::equal(message.begin(), message.end(), received.begin() + 4));
}

TEST(Network_IO3, RefusesWhatItCannotConnectToWithTheFailureMark)
{
    LoopbackSocket notListening(false);  // the port is taken, but nobody accepts
    struct Row {
        S_Interface_Info info;
        std::string reason;
    };
    S_Interface_Info other = To(notListening.Port());
    other.IP = "10.1.2.3";  // refused before any packet leaves
    S_Interface_Info name = To(notListening.Port());
    name.IP = "localhost";
    const Row rows[] = {
        {To(notListening.Port()), "connect: Connection refused"},
        {To(0), "port out of range"},
        {To(65536), "port out of range"},
        {other, "not a loopback address"},
        {name, "not an IPv4 address"},
    };
    // A fresh Network_IO3 for each row keeps one row's failure from leaving state behind for the
    // next.
    for (const Row& row : rows) {
        Network_IO3 net;
        std::string error;
        EXPECT_FALSE(net.Connect(row.info, &error)) << row.reason;
        // The error must be exactly FAILED_MARK plus the reason, so extra text or different
        // wording fails the row.
        EXPECT_EQ(error, std::string(Network_IO3::FAILED_MARK) + row.reason);
        EXPECT_FALSE(net.Connected());
    }
}

TEST(Network_IO3, APeerThatWentAwayFailsTheSendWithoutSigpipe)
{
    // SIGPIPE keeps its default action here, so a send without MSG_NOSIGNAL would end the test program.
    LoopbackSocket listener(true);
    Network_IO3 net;
    std::string error;
    ASSERT_TRUE(net.Connect(To(listener.Port()), &error)) << error;
    // Accepting and then closing the server side makes the peer disappear after the connection is
    // already up.
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    ::close(accepted);

    const std::vector<std::uint8_t> chunk(65536, 0x40);
    bool failed = false;
    // Early sends can still succeed until the kernel learns the peer is gone, so up to 100 chunks
    // of 64 KiB are sent until one fails.
    for (int i = 0; i < 100 && !failed; ++i) failed = !net.Send(chunk, &error);
    EXPECT_TRUE(failed);
    // rfind with position 0 matches only at the start, so this checks that the error begins with
    // FAILED_MARK; the rest depends on the error the kernel reports.
    EXPECT_EQ(error.rfind(Network_IO3::FAILED_MARK, 0), 0u) << error;
    // After the failed send the object counts as disconnected, and any further Send fails at once
    // with the fixed "not connected" reason.
    EXPECT_FALSE(net.Connected());
    EXPECT_FALSE(net.Send(chunk, &error));
    EXPECT_EQ(error, std::string(Network_IO3::FAILED_MARK) + "not connected");
}
