// The loopback connection of the authentication window: what it sends in place of the report, the close
// sign, and a port where nothing listens.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apps/common/auth_texts.h"
#include "tests/apps/common/auth_window_support.h"

using namespace AuthTest;

namespace {

// A listening socket on 127.0.0.1 and the connection it accepts.
class LoopbackPeer {
public:
    LoopbackPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPeer()
    {
        if (m_peer >= 0) ::close(m_peer);
        if (m_listen >= 0) ::close(m_listen);
    }
    int Port() const { return m_port; }
    // Everything the window sent until it closed the connection.
    ByteArray Received()
    {
        if (m_peer < 0) m_peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        ByteArray bytes;
        std::uint8_t buffer[4096];
        pollfd poll{m_peer, POLLIN, 0};
        while (::poll(&poll, 1, 5000) == 1) {
            const ssize_t n = ::read(m_peer, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

private:
    int m_listen = -1;
    int m_peer = -1;
    int m_port = 0;
};

class AuthLoopback : public AuthWindowTest {};

const ByteArray kMatch(7536, 0x4D);
const ByteArray kCloseSign = {0x40, 0x10, 0x00, 0x00};

}  // namespace

TEST_F(AuthLoopback, ALogonSendsTheStoredCredentialsThenTheCloseSign)
{
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall&, double* score) {
        *score = 0.1;
        return 0;
    });
    LoopbackPeer peer;
    frmAuth& window = Open({"1", std::to_string(peer.Port())});
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    EXPECT_TRUE(m_reports.empty()) << "the connection replaces the report";
    Tick();
    ASSERT_TRUE(window.IsClosed());
    m_window.reset();

    const ByteArray received = peer.Received();
    ASSERT_GT(received.size(), 8u);
    // 40 01 idLength pwLength, the enciphered id and password as stored, then the close sign.
    EXPECT_EQ(received[0], 0x40);
    EXPECT_EQ(received[1], 0x01);
    const std::size_t idLength = received[2], pwLength = received[3];
    ASSERT_EQ(received.size(), 4 + idLength + pwLength + 4);
    const std::string id(received.begin() + 4, received.begin() + 4 + static_cast<long>(idLength));
    const std::string pw(received.begin() + 4 + static_cast<long>(idLength),
                         received.begin() + 4 + static_cast<long>(idLength + pwLength));
    EXPECT_NE(id, "alice") << "still enciphered";
    // A peer deciphers them from the message alone, with the installation's secret: the id, then the
    // password bound to it.
    const S_Credentials deciphered = frmAuth::Decrypt(id, pw);
    EXPECT_EQ(deciphered.Id, std::string("alice"));
    EXPECT_EQ(deciphered.Password, std::string("pw-a"));
    EXPECT_EQ(ByteArray(received.end() - 4, received.end()), kCloseSign);
}

TEST_F(AuthLoopback, AnEnrolmentSendsTheReportTextWithoutAHeader)
{
    LoopbackPeer peer;
    Open({"2", std::to_string(peer.Port()), "255"});
    const ByteArray ticket(304, 0xAB), receipt(320, 0xCD);
    ASSERT_TRUE(m_fake.DeliverEnrolment(ticket, receipt));
    Handle();
    EXPECT_TRUE(m_reports.empty());
    m_window.reset();
    const ByteArray received = peer.Received();
    const std::string text = std::string(IRIS_Util::S_TC_MARK) + *IRIS_Util::ToString(ticket) + IRIS_Util::E_TC_MARK +
                             IRIS_Util::S_RC_MARK + *IRIS_Util::ToString(receipt) + IRIS_Util::E_RC_MARK;
    ByteArray expected(text.begin(), text.end());
    expected.insert(expected.end(), kCloseSign.begin(), kCloseSign.end());
    EXPECT_EQ(received, expected);
}

// Nothing listening at the port: a problem line, and the logon goes on through the host's report. The
// network error is shown only while the window is made: the camera's start hides it, so a person sees the
// live picture and, once an eye matches, that it was authenticated.
TEST_F(AuthLoopback, NothingListeningIsAProblemAndTheReportGoesToTheHost)
{
    int port = 0;
    {
        LoopbackPeer closed;  // a port that was free a moment ago and is closed again
        port = closed.Port();
    }
    WriteRegistrations({Registration("alice", "pw-a", 1)});
    m_fake.SetCompare([](const Corvane::testsupport::FakeCompareCall&, double* score) {
        *score = 0.1;
        return 0;
    });
    frmAuth& window = Open({"1", std::to_string(port)});
    ASSERT_EQ(m_problems.size(), 1u);
    EXPECT_NE(m_problems[0].find("<NetIO-Failed>"), std::string::npos) << m_problems[0];
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(1,1)"})) << "the capture goes on";
    ASSERT_TRUE(m_fake.DeliverMatch(kMatch));
    Handle();
    EXPECT_EQ(m_reports, std::vector<std::string>{std::string(IRIS_Util::S_ID_MARK) + "alice" + IRIS_Util::E_ID_MARK +
                                                  IRIS_Util::S_PW_MARK + "pw-a" + IRIS_Util::E_PW_MARK});
    EXPECT_EQ(Shown(), IRIS_App::AuthText::kAuthenticated);
    Tick();
    EXPECT_TRUE(window.IsClosed()) << "and closes as after any logon";
}
