// OS threads that can be named, waited on with a time-out, and abandoned (never killed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Platform {

// Small process-wide id of the calling thread (never 0; stable for the thread's life).
std::uint32_t CurrentThreadId();

// One thread at a time. Linux cannot end a thread from outside safely, so a thread that will not
// finish is abandoned: detached with a trace line. Whatever such a thread still uses must then be
// left alive by its owner; CThread keeps only its own small completion record alive for it.
class CThread {
public:
    // Holds no thread until Start.
    CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // A thread still running is abandoned (traced and detached), never waited on or killed.
    ~CThread();

    // Runs `body` on a new thread named `name` (the OS keeps its first 15 characters).
    // Returns false, starting nothing, when a thread is already held or creation fails.
    bool Start(std::function<void()> body, const std::string& name);

    // Waits up to `timeoutMs` (kInfinite: forever) for the body to return; the thread stays held
    // (like an open handle) until Join or Abandon. True when the body has returned. False on
    // time-out, without a thread, or when called on the thread itself (at once: it cannot end).
    bool WaitForEnd(std::uint32_t timeoutMs);

    // WaitForEnd, then, when the body has returned, joins the thread so the wrapper may start
    // another. False on time-out (the thread is kept), without a thread, or on the thread itself.
    bool Join(std::uint32_t timeoutMs);

    // Gives up a thread that did not end: writes a trace line naming `who` and the thread, detaches
    // it, and frees the wrapper for another Start. No-op without a thread.
    void Abandon(const char* who);

    // Pins the thread to the processors of `mask` (bit n: processor n). False without a thread or
    // when the system refuses.
    bool SetAffinity(std::uint64_t mask);

    // True while a thread is held (started and neither joined nor abandoned).
    bool IsStarted() const { return m_thread.joinable(); }
    // True once the body of the held thread has returned (false without a thread).
    bool HasEnded() const;
    // True when called on the held thread.
    bool IsCurrent() const;
    // CurrentThreadId() of the held thread, 0 without one.
    std::uint32_t Id() const { return m_thread.joinable() ? m_id : 0; }

private:
    struct Completion;
    std::shared_ptr<Completion> m_completion;
    std::thread m_thread;
    std::uint32_t m_id = 0;
    std::string m_name;
};

// Failure injection for tests: the next `count` calls to CThread::Start in this process fail as if the
// system had no thread to give (0 ends it).
void FailNextThreadStarts(int count);

}  // namespace Platform
