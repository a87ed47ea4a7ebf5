// Calls from any thread onto the window's thread: synchronous (the caller waits) and queued (it does
// not), run in the order they were made. Once the window starts closing, calls that have not started
// are dropped and their callers released: a thread that waits for the window while the window waits
// for that thread (the engine's callback thread against a window closing its camera) cannot hang.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace Platform {
namespace Forms {

// Shared: a caller waiting in Invoke keeps the queue alive even when its window is destroyed meanwhile.
class CallQueue : public std::enable_shared_from_this<CallQueue> {
public:
    // Makes a queue served by the window's thread. Must be called on the window's thread; starts the
    // toolkit when needed. Throws std::runtime_error when the system gives no wake-up descriptor.
    static std::shared_ptr<CallQueue> Create();
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Runs `call` on the window's thread and returns once it has run: true. On the window's thread
    // it runs at once. Returns false without running it when the queue is closing or closed, or when
    // closing begins before the call started (the caller is woken then). An exception raised by
    // `call` is raised again in the caller.
    bool Invoke(std::function<void()> call);

    // Queues `call` to run on the window's thread after the calls made before it and returns at once:
    // true when queued, false when the queue is closing or closed. An exception `call` raises is
    // written to standard error. Queued calls that have not started when closing begins are dropped.
    bool BeginInvoke(std::function<void()> call);

    // Refuses further calls, drops every call that has not started and wakes the callers waiting for
    // them. A call already running finishes. Any thread; repeated calls do nothing more.
    void Close();

    // Close, then lets go of the window's thread. Must be called on the window's thread before the
    // owner lets go of the queue.
    void Shutdown();

    bool IsClosed() const;
    // Calls waiting to start (synchronous and queued).
    std::size_t WaitingCalls() const;

private:
    struct Call {
        std::function<void()> body;
        bool synchronous = false;
        enum class State { Waiting, Running, Done, Dropped } state = State::Waiting;
        std::exception_ptr error;
    };
    CallQueue() = default;
    bool Enqueue(const std::shared_ptr<Call>& call);
    // Window's thread: runs the waiting calls in order.
    void Drain();

    mutable std::mutex m_lock;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<Call>> m_waiting;
    bool m_closed = false;
    // The window's thread is woken through a descriptor its message loop watches (and that the thread
    // checkers see as a hand-over, unlike the toolkit's own event posting).
    bool m_wakePosted = false;
    int m_wakeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    int m_drainDepth = 0;  // window's thread only
};

}  // namespace Forms
}  // namespace Platform
