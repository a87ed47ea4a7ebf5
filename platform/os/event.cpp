/*
 * Builds the event on a mutex-guarded flag and a condition variable; Set wakes one or all waiters
 * by reset kind, and Wait consumes the signal of an auto-reset event.
 */
#include "platform/os/event.h"

#include <chrono>

namespace Platform {

CEvent::CEvent(bool manualReset, bool initiallySignalled)
    : m_manualReset(manualReset), m_signalled(initiallySignalled)
{
}

void CEvent::Set()
{
    // Notified under the lock: a waiter that wakes and frees the event cannot race the notify.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = true;
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

std::uint32_t CEvent::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    // The predicate guards against spurious wakeups and returns at once if the event is already
    // signalled.
    const auto isSignalled = [this] { return m_signalled; };
    if (timeoutMs == kInfinite) {
        m_changed.wait(guard, isSignalled);
    } else if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return kWaitTimeout;
    }
    // Cleared under the lock, so only one waiter of an auto-reset event passes per Set.
    if (!m_manualReset) m_signalled = false;
    return kWaitSignalled;
}

}  // namespace Platform
