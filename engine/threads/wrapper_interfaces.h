// The lock, event and payload interfaces that both wrapper families share, written once. Each family
// instantiates them with a tag of its own, so a camera-side event and a selection-side event stay
// distinct types (camera_threads.h and selection_threads.h give them their names).
#pragma once

#include <cstdint>

namespace Corvane {
namespace ThreadsDetail {

// A lock that may be taken with a time-out. Lock and Unlock return 0, or -1 when the time-out passed.
template <class Family>
class TLockInterface {
public:
    // The name only labels the lock; both return 0.
    virtual std::int32_t Initialize(const char* name) = 0;
    virtual std::int32_t Uninitialize() = 0;
    // Takes the lock, waiting at most `timeoutMs` (0xFFFFFFFF: for ever, 0: not at all); 0 or -1.
    virtual std::int32_t Lock(std::uint32_t timeoutMs) = 0;
    // Leaves the lock the caller holds; 0.
    virtual std::int32_t Unlock() = 0;
    virtual ~TLockInterface() = default;
};

// An event with a flag word that senders set under a lock before they signal.
template <class Family>
class TEventInterface {
public:
    // Creates the event and clears the flags: 0, -1 when one exists already, else an error number.
    virtual std::int32_t Create(const char* name, bool manualReset, bool initiallySignalled) = 0;
    // Drops the event; 0.
    virtual std::int32_t Close() = 0;
    // Waits at most `timeoutMs`: 0 signalled, 258 timed out, -1 without an event.
    virtual std::int32_t Wait(std::uint32_t timeoutMs) = 0;
    // Signal and unsignal the event: 0, or -1 without an event.
    virtual std::int32_t Set() = 0;
    virtual std::int32_t Reset() = 0;
    // Under the lock: flags |= mask (returns the new flags); flags & mask; flags & mask, then cleared.
    virtual std::uint32_t SetFlags(std::uint32_t mask) = 0;
    virtual std::uint32_t TestFlags(std::uint32_t mask) = 0;
    virtual std::uint32_t TestAndClearFlags(std::uint32_t mask) = 0;
    virtual ~TEventInterface() = default;
};

// The work a thread runs; `argument` is the value given to the thread's Start. Returns an exit code.
template <class Family>
class TThreadProcInterface {
public:
    virtual std::uint32_t Run(void* argument) = 0;
    virtual ~TThreadProcInterface() = default;
};

}  // namespace ThreadsDetail
}  // namespace Corvane
