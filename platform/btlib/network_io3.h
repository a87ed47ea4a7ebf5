// The optional loopback sender of the authentication window: a TCP client to a port on this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {
namespace Btlib {

// Where to connect. Only loopback addresses (127.0.0.0/8) are accepted.
struct S_Interface_Info {
    std::string IP = "127.0.0.1";
    int Port = 0;             // 1 to 65535
    int Timeout_Ms = 2000;    // bound on the connection and on each send
};

// One stream connection, sending side. Used from one thread at a time; closed when destroyed.
// Sending never raises SIGPIPE: a peer that went away is reported as a failed send.
class Network_IO3 {
public:
    // Every failure text holds this mark, followed by the reason.
    static constexpr const char* FAILED_MARK = "<NetIO-Failed>\r\n";

    Network_IO3() = default;
    Network_IO3(const Network_IO3&) = delete;
    Network_IO3& operator=(const Network_IO3&) = delete;
    ~Network_IO3();

    // Connects to info.IP and info.Port within info.Timeout_Ms. Returns false with `error` set to
    // FAILED_MARK and a reason when the address is not a loopback address, the port is out of range,
    // nothing listens, or the time runs out. A connection already open is closed first.
    bool Connect(const S_Interface_Info& info, std::string* error = nullptr);

    // Sends all `size` bytes, each wait bounded by the time-out. Returns false with `error` (as above)
    // when not connected, the peer has gone, or the time runs out; the connection is then closed.
    bool Send(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);
    bool Send(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr)
    {
        return Send(bytes.data(), bytes.size(), error);
    }

    bool Connected() const { return m_fd >= 0; }
    void Close();

private:
    int m_fd = -1;
};

}  // namespace Btlib
}  // namespace Platform
