// A child process this process started, known by its id until it has been reaped: it can be asked
// to close, ended, and waited for with a time-out. Because the id stays reserved until the child is
// reaped, a signal sent through this record never reaches an unrelated process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>

namespace Platform {
namespace Process {

// Thread-safe: the thread reading the child's output and the thread closing it may share one.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Reaps a child that has already ended; never waits and never signals.
    ~ChildProcess();

    pid_t Pid() const { return m_pid; }

    // The wait with time-out 0: true once the child has ended (it is then reaped). A child that
    // cannot be waited for (already reaped elsewhere) counts as ended.
    bool HasExited();
    // Waits up to `timeoutMs` for the child to end. True when it has ended.
    bool WaitForExit(std::uint32_t timeoutMs);
    // Sends SIGTERM (the close request) unless the child has been reaped. True when sent.
    bool RequestClose();
    // Sends SIGKILL unless the child has been reaped. True when sent.
    bool Terminate();
    // The wait status (waitpid) of an ended child; -1 while it runs or when unknown.
    int WaitStatus();

private:
    bool Signal(int signal);
    bool ReapLocked();

    std::mutex m_lock;
    const pid_t m_pid;
    bool m_reaped = false;
    int m_status = -1;
};

}  // namespace Process
}  // namespace Platform
