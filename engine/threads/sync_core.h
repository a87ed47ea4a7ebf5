// The lock and event implementation shared by the camera-side and selection-side wrapper families.
// Each family instantiates it over its own interfaces, so the two stay distinct types.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/threads/thread_flags.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/lock.h"

namespace Corvane {
namespace ThreadsDetail {

// Copies `text` followed by `suffix` (null reads as "") into a name field, cut to fit.
template <std::size_t N>
void KeepName(char (&field)[N], const char* text, const char* suffix = "")
{
    const std::string joined = std::string(text ? text : "") + suffix;
    const std::size_t length = joined.size() < N - 1 ? joined.size() : N - 1;
    std::memcpy(field, joined.data(), length);
    field[length] = '\0';
}

// Recursive lock that may also be taken with a time-out (polled every 50 ms).
template <class Interface>
class TCriticalSection : public Interface {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;
    ~TCriticalSection() override = default;

    // The name only labels the lock; always returns 0.
    std::int32_t Initialize(const char* /*name*/) override { return 0; }
    std::int32_t Uninitialize() override { return 0; }

    // kInfiniteTimeout: waits and returns 0. 0: returns -1 at once without trying. Otherwise tries,
    // sleeping 50 ms between tries, and returns -1 once the time slept reaches the time-out.
    std::int32_t Lock(std::uint32_t timeoutMs) override
    {
        if (timeoutMs == kInfiniteTimeout) {
            m_section.Enter();
            return 0;
        }
        if (timeoutMs == 0) return -1;
        std::uint32_t waited = 0;
        while (!m_section.TryEnter()) {
            Platform::Sleep(kPollMs);
            waited += kPollMs;
            if (waited >= timeoutMs) return -1;
        }
        return 0;
    }

    // Leaves once. Precondition: the calling thread holds the lock. Returns 0.
    std::int32_t Unlock() override
    {
        m_section.Leave();
        return 0;
    }

private:
    static constexpr std::uint32_t kPollMs = 50;
    Platform::CRecursiveLock m_section;
};

// Whether an event keeps the name passed to Create before creating (camera side) or only after a
// successful creation with a non-empty name (selection side).
enum class NameKeeping { BeforeCreate, AfterSuccess };

// An OS event created on demand, plus a flag word guarded by the wrapper's lock.
// The handle is shared: a waiter holds it while it waits, so Close never frees it under a waiter.
template <class Interface, class Lock, NameKeeping Keeping>
class TEvent : public Interface {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    ~TEvent() override { Close(); }

    // Creates the event (manual- or auto-reset, signalled or not) and clears the flags.
    // Returns 0; -1 when an event exists already; an errno value when creation failed.
    std::int32_t Create(const char* name, bool manualReset, bool initiallySignalled) override
    {
        if (Handle()) return -1;
        if (Keeping == NameKeeping::BeforeCreate) KeepName(m_name, name);
        std::shared_ptr<Platform::CEvent> created(new (std::nothrow) Platform::CEvent(manualReset, initiallySignalled));
        if (!created) return 12;  // ENOMEM
        m_lock.Lock(kInfiniteTimeout);
        m_handle = std::move(created);
        m_flags = 0;
        m_lock.Unlock();
        if (Keeping == NameKeeping::AfterSuccess && name && *name) KeepName(m_name, name);
        return 0;
    }

    // Drops the event (a thread still waiting on it keeps it until its wait ends). Returns 0.
    std::int32_t Close() override
    {
        m_lock.Lock(kInfiniteTimeout);
        m_handle.reset();
        m_lock.Unlock();
        return 0;
    }

    // Waits up to `timeoutMs`: kEventSignalled, kEventTimeout, or -1 without an event.
    std::int32_t Wait(std::uint32_t timeoutMs) override
    {
        const auto handle = Handle();
        if (!handle) return -1;
        return handle->Wait(timeoutMs) == Platform::kWaitSignalled ? kEventSignalled : kEventTimeout;
    }

    // Signals the event: 0, or -1 without an event.
    std::int32_t Set() override
    {
        const auto handle = Handle();
        if (!handle) return -1;
        handle->Set();
        return 0;
    }

    // Returns the event to unsignalled: 0, or -1 without an event.
    std::int32_t Reset() override
    {
        const auto handle = Handle();
        if (!handle) return -1;
        handle->Reset();
        return 0;
    }

    // flags |= mask under the lock; returns the new flags.
    std::uint32_t SetFlags(std::uint32_t mask) override
    {
        m_lock.Lock(kInfiniteTimeout);
        const std::uint32_t flags = (m_flags |= mask);
        m_lock.Unlock();
        return flags;
    }

    // Returns flags & mask, read under the lock.
    std::uint32_t TestFlags(std::uint32_t mask) override
    {
        m_lock.Lock(kInfiniteTimeout);
        const std::uint32_t flags = m_flags & mask;
        m_lock.Unlock();
        return flags;
    }

    // Returns flags & mask and clears those bits, under the lock.
    std::uint32_t TestAndClearFlags(std::uint32_t mask) override
    {
        m_lock.Lock(kInfiniteTimeout);
        const std::uint32_t flags = m_flags & mask;
        m_flags &= ~mask;
        m_lock.Unlock();
        return flags;
    }

    // The name last kept (information only).
    const char* GetName() const { return m_name; }

    // The current OS event, shared; null without one. A thread entry keeps its own reference so
    // it can signal even after the wrapper is gone.
    std::shared_ptr<Platform::CEvent> Handle()
    {
        m_lock.Lock(kInfiniteTimeout);
        auto handle = m_handle;
        m_lock.Unlock();
        return handle;
    }

private:
    std::shared_ptr<Platform::CEvent> m_handle;
    std::uint32_t m_flags = 0;
    char m_name[kWrapperNameSize] = {};
    Lock m_lock;
};

}  // namespace ThreadsDetail
}  // namespace Corvane
