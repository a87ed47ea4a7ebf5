#include "platform/forms/call_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QSocketNotifier>

#include "platform/forms/application.h"
#include "platform/forms/event.h"

namespace Platform {
namespace Forms {

std::shared_ptr<CallQueue> CallQueue::Create()
{
    Application::Start();
    std::shared_ptr<CallQueue> queue(new CallQueue());
    queue->m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (queue->m_wakeFd < 0)
        throw std::runtime_error(std::string("forms: no wake-up descriptor for the window's thread: ") +
                                 std::strerror(errno));
    queue->m_notifier = new QSocketNotifier(queue->m_wakeFd, QSocketNotifier::Read);
    const std::weak_ptr<CallQueue> weak = queue;
    QObject::connect(queue->m_notifier, &QSocketNotifier::activated, [weak] {
        if (auto alive = weak.lock()) alive->Drain();
    });
    return queue;
}

CallQueue::~CallQueue()
{
    // Shutdown normally did this on the window's thread; a queue dropped without it still lets go.
    if (m_notifier) m_notifier->deleteLater();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool CallQueue::Invoke(std::function<void()> call)
{
    if (Application::OnWindowThread()) {
        if (IsClosed()) return false;
        call();
        return true;
    }
    // The window may be destroyed while this thread waits: keep the queue alive until the wait is over.
    const std::shared_ptr<CallQueue> self = shared_from_this();
    auto pending = std::make_shared<Call>();
    pending->body = std::move(call);
    pending->synchronous = true;
    std::unique_lock<std::mutex> guard(m_lock);
    if (!Enqueue(pending)) return false;
    m_finished.wait(guard, [&] {
        return pending->state == Call::State::Done || pending->state == Call::State::Dropped;
    });
    if (pending->state == Call::State::Dropped) return false;
    // Taken over under the lock, so the raised object is released here, never by the window's thread: its
    // reference count lives in the C++ runtime, where a thread checker cannot see the hand-over.
    const std::exception_ptr error = std::move(pending->error);
    guard.unlock();
    if (error) std::rethrow_exception(error);
    return true;
}

bool CallQueue::BeginInvoke(std::function<void()> call)
{
    auto pending = std::make_shared<Call>();
    pending->body = std::move(call);
    std::lock_guard<std::mutex> guard(m_lock);
    return Enqueue(pending);
}

bool CallQueue::Enqueue(const std::shared_ptr<Call>& call)
{
    if (m_closed || m_wakeFd < 0) return false;
    m_waiting.push_back(call);
    if (!m_wakePosted) {
        // Written under the lock: Shutdown closes the descriptor only after taking it away here.
        m_wakePosted = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    return true;
}

void CallQueue::Drain()
{
    ++m_drainDepth;
    std::size_t budget = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
        // This wake-up is used up: a call made while one runs (even from a nested event loop inside it)
        // posts a new one.
        m_wakePosted = false;
        budget = m_waiting.size();
    }
    for (; budget > 0; --budget) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_waiting.empty()) break;
            call = m_waiting.front();
            m_waiting.pop_front();
            call->state = Call::State::Running;
        }
        std::exception_ptr error;
        if (call->synchronous) {
            try {
                call->body();
            } catch (...) {
                error = std::current_exception();
            }
        } else {
            RunHandler("queued call", call->body);
        }
        // What the call captured goes while its caller still waits (it may refer to the caller's stack).
        call->body = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            call->error = std::move(error);
            call->state = Call::State::Done;
        }
        m_finished.notify_all();
    }
    --m_drainDepth;
}

void CallQueue::Close()
{
    std::vector<std::shared_ptr<Call>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) return;
        m_closed = true;
        dropped.assign(m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        for (const auto& call : dropped) call->state = Call::State::Dropped;
    }
    m_finished.notify_all();
    // Only queued calls still hold their bodies here; the dropped synchronous callers no longer read theirs.
    for (const auto& call : dropped)
        if (!call->synchronous) call->body = nullptr;
}

void CallQueue::Shutdown()
{
    Close();
    QSocketNotifier* notifier = nullptr;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        notifier = m_notifier;
        wakeFd = m_wakeFd;
        m_notifier = nullptr;
        m_wakeFd = -1;
    }
    if (notifier) {
        notifier->setEnabled(false);
        // A call that destroys its own window runs inside the notifier's signal: delete it later then.
        if (m_drainDepth > 0)
            notifier->deleteLater();
        else
            delete notifier;
    }
    if (wakeFd >= 0) ::close(wakeFd);
}

bool CallQueue::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

std::size_t CallQueue::WaitingCalls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiting.size();
}

}  // namespace Forms
}  // namespace Platform
