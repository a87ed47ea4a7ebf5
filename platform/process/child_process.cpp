/*
 * Keeps one child's id and reaps it without blocking; every query and signal goes through
 * ReapLocked under one mutex, so no signal is sent after the id is released.
 */
#include "platform/process/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace Platform {
namespace Process {

ChildProcess::~ChildProcess()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ReapLocked();
}

bool ChildProcess::ReapLocked()
{
    // Once reaped, waitpid is not called again, since the id may now name another process.
    if (m_reaped) return true;
    int status = 0;
    pid_t result;
    do {
        // WNOHANG keeps every caller, the destructor included, from waiting; a result of 0 means
        // the child still runs and leaves m_reaped false.
        result = ::waitpid(m_pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid) {
        m_status = status;
        m_reaped = true;
    } else if (result < 0) {
        m_reaped = true;  // ECHILD: reaped elsewhere (or SIGCHLD ignored); the id is no longer ours
    }
    return m_reaped;
}

bool ChildProcess::HasExited()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return ReapLocked();
}

bool ChildProcess::WaitForExit(std::uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (HasExited()) return true;
        if (Clock::now() >= deadline) return false;
        // Polls every 5 ms, taking the lock only inside HasExited, so Signal from another thread
        // is not held off during the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::Signal(int signal)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (ReapLocked()) return false;
    return ::kill(m_pid, signal) == 0;
}

bool ChildProcess::RequestClose() { return Signal(SIGTERM); }

bool ChildProcess::Terminate() { return Signal(SIGKILL); }

int ChildProcess::WaitStatus()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ReapLocked();
    return m_status;
}

}  // namespace Process
}  // namespace Platform
