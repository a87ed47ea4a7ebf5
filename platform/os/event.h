// Auto-reset and manual-reset events with a timed wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

// Wait time-out that never expires.
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
// Results of CEvent::Wait.
constexpr std::uint32_t kWaitSignalled = 0;
constexpr std::uint32_t kWaitTimeout = 258;

// A signalled/unsignalled flag threads can wait on. An auto-reset event releases one waiter per
// Set and falls back to unsignalled as that waiter wakes (several Sets before a wake count as one);
// a manual-reset event stays signalled, releasing every waiter, until Reset.
class CEvent {
public:
    // An auto- or manual-reset event, signalled or not from the start.
    CEvent(bool manualReset, bool initiallySignalled);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Signals the event.
    void Set();
    // Returns the event to unsignalled.
    void Reset();
    // Waits up to `timeoutMs` (kInfinite: forever; 0: only tests) for the event to be signalled.
    // Returns kWaitSignalled or kWaitTimeout.
    std::uint32_t Wait(std::uint32_t timeoutMs);

    bool IsManualReset() const { return m_manualReset; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const bool m_manualReset;
    bool m_signalled;
};

}  // namespace Platform
