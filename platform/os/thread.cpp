/*
 * Wraps std::thread with small ids, OS names, timed waits and abandonment. Start gives each thread
 * a fresh id and a Completion record shared with it; the thread marks the record done under its
 * mutex after the body returns, WaitForEnd and HasEnded read that flag, and Join or Abandon
 * release the std::thread so Start may be called again. m_completion is set together with m_thread
 * in Start and dropped together with it in Join or Abandon. FailNextThreadStarts makes later Start
 * calls fail for tests through a shared counter.
 */
#include "platform/os/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/os/event.h"
#include "platform/os/trace.h"

namespace Platform {

namespace {

// Starts at 1 because 0 means "no id yet" in t_threadId and "no thread" in Id().
std::atomic<std::uint32_t> g_nextThreadId{1};
std::atomic<int> g_failingStarts{0};

// True when an injected failure is due (and uses it up).
bool TakeInjectedFailure()
{
    int left = g_failingStarts.load();
    // Decrements only while the count is positive. Example: with one failure left, two racing
    // callers both load 1; one exchange succeeds, the other reloads 0, leaves the loop and reports
    // no failure.
    while (left > 0 && !g_failingStarts.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}
thread_local std::uint32_t t_threadId = 0;

std::uint32_t NewThreadId()
{
    std::uint32_t id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);  // after a wrap
    return id;
}

}  // namespace

void FailNextThreadStarts(int count) { g_failingStarts = count > 0 ? count : 0; }

std::uint32_t CurrentThreadId()
{
    // Threads not started by CThread get their id lazily here; CThread's own threads have theirs
    // set before the body runs.
    if (t_threadId == 0) t_threadId = NewThreadId();
    return t_threadId;
}

// Shared between the wrapper and its thread, so an abandoned thread never touches freed memory.
struct CThread::Completion {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

CThread::CThread() = default;

CThread::~CThread()
{
    if (!m_thread.joinable()) return;
    // Joining from the thread itself would throw, and joining a running body could block
    // indefinitely, so both cases are abandoned instead.
    if (HasEnded() && !IsCurrent())
        m_thread.join();
    else
        Abandon("CThread::~CThread");
}

bool CThread::Start(std::function<void()> body, const std::string& name)
{
    // The injected failure is tested last, so it is used up only by a call that would otherwise
    // have started a thread.
    if (m_thread.joinable() || !body || TakeInjectedFailure()) return false;

    // The lambda holds its own reference, so the record outlives an Abandon that drops the
    // wrapper's.
    auto completion = std::make_shared<Completion>();
    const std::uint32_t id = NewThreadId();
    try {
        // The OS refuses names over 15 characters; the wrapper keeps the full one. The thread names
        // itself so the name is in place before the body runs.
        m_thread = std::thread([completion, id, osName = name.substr(0, 15), body = std::move(body)] {
            t_threadId = id;
            pthread_setname_np(pthread_self(), osName.c_str());
            try {
                body();
            } catch (...) {
                Trace("thread %u: body ended with an exception\n", id);
            }
            // Setting the flag under the mutex means a waiter that has just checked the predicate
            // cannot miss the notification.
            std::lock_guard<std::mutex> guard(completion->mutex);
            completion->done = true;
            completion->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_completion = std::move(completion);
    m_id = id;
    m_name = name;
    return true;
}

bool CThread::WaitForEnd(std::uint32_t timeoutMs)
{
    if (!m_thread.joinable() || IsCurrent()) return false;
    std::unique_lock<std::mutex> guard(m_completion->mutex);
    const auto done = [this] { return m_completion->done; };
    if (timeoutMs == kInfinite) {
        m_completion->ended.wait(guard, done);
        return true;
    }
    return m_completion->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

bool CThread::Join(std::uint32_t timeoutMs)
{
    if (!WaitForEnd(timeoutMs)) return false;
    m_thread.join();  // the body has returned; only the thread's exit remains
    m_completion.reset();
    return true;
}

void CThread::Abandon(const char* who)
{
    if (!m_thread.joinable()) return;
    Trace("%s: thread \"%s\" (%u) did not end; left running\n", who ? who : "CThread", m_name.c_str(), m_id);
    // Detaching makes the thread unjoinable, so IsStarted turns false and Start may run again.
    m_thread.detach();
    m_completion.reset();
}

bool CThread::SetAffinity(std::uint64_t mask)
{
    if (!m_thread.joinable()) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Only bits below both 64 and CPU_SETSIZE are used; higher processors cannot be named.
    for (unsigned cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
        if (mask & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(m_thread.native_handle(), sizeof set, &set) == 0;
}

bool CThread::HasEnded() const
{
    if (!m_thread.joinable()) return false;
    std::lock_guard<std::mutex> guard(m_completion->mutex);
    return m_completion->done;
}

bool CThread::IsCurrent() const
{
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

}  // namespace Platform
