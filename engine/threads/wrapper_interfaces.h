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
    virtual std::int32_t Initialize(const char* name) = 0;
    virtual std::int32_t Uninitialize() = 0;
    virtual std::int32_t Lock(std::uint32_t timeoutMs) = 0;
    virtual std::int32_t Unlock() = 0;
    virtual ~TLockInterface() = default;
};

// An event with a flag word that senders set under a lock before they signal.
template <class Family>
class TEventInterface {
public:
    virtual std::int32_t Create(const char* name, bool manualReset, bool initiallySignalled) = 0;
    virtual std::int32_t Close() = 0;
    virtual std::int32_t Wait(std::uint32_t timeoutMs) = 0;
    virtual std::int32_t Set() = 0;
    virtual std::int32_t Reset() = 0;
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
