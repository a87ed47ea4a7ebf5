#include "platform/forms/call_queue.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/forms/application.h"
#include "platform/forms/event.h"

namespace Platform {
namespace Forms {

namespace {

QEvent::Type DrainEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// Lives on the window's thread; each wake-up event it receives drains the queue.
class CallQueue::Receiver : public QObject {
public:
    explicit Receiver(std::weak_ptr<CallQueue> queue) : m_queue(std::move(queue)) {}

    bool event(QEvent* event) override
    {
        if (event->type() != DrainEventType()) return QObject::event(event);
        if (auto queue = m_queue.lock()) queue->Drain();
        return true;
    }

private:
    std::weak_ptr<CallQueue> m_queue;
};

std::shared_ptr<CallQueue> CallQueue::Create()
{
    Application::Start();
    std::shared_ptr<CallQueue> queue(new CallQueue());
    queue->m_receiver = new Receiver(queue);
    return queue;
}

CallQueue::~CallQueue()
{
    if (!m_receiver) return;
    if (Application::OnWindowThread())
        delete m_receiver;
    else
        m_receiver->deleteLater();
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
    if (pending->error) std::rethrow_exception(pending->error);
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
    if (m_closed || !m_receiver) return false;
    m_waiting.push_back(call);
    if (!m_wakePosted) {
        // Posted under the lock: Shutdown deletes the receiver only after taking it away here.
        m_wakePosted = true;
        QCoreApplication::postEvent(m_receiver, new QEvent(DrainEventType()));
    }
    return true;
}

void CallQueue::Drain()
{
    ++m_drainDepth;
    std::size_t budget = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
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
        if (call->synchronous) {
            try {
                call->body();
            } catch (...) {
                call->error = std::current_exception();
            }
        } else {
            RunHandler("queued call", call->body);
        }
        // What the call captured goes while its caller still waits (it may refer to the caller's stack).
        call->body = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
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
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        receiver = m_receiver;
        m_receiver = nullptr;
    }
    // A call that destroys its own window runs inside the receiver's event handler: delete it later then.
    if (m_drainDepth > 0 && receiver)
        receiver->deleteLater();
    else
        delete receiver;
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
