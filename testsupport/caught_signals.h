// Whether a process handles a signal itself yet, read from /proc/PID/status: a program that routes SIGTERM
// to its window does so once the window exists.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace Corvane {
namespace testsupport {

// True once process `pid` catches `signal` (has a handler for it), within `timeout`; false when it does not
// by then or has gone. Looks at least once, so a zero `timeout` asks whether it does now.
inline bool WaitUntilCatching(pid_t pid, int signal, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if (caught & (1ull << (signal - 1))) return true;
        }
        if (!in.is_open() || std::chrono::steady_clock::now() >= deadline) return false;  // gone, or too long
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
}  // namespace Corvane
