// Values shared by both wrapper families: the event flag bits, the infinite time-out and wait results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

// Flag bits a sender sets on a worker's event (under the event's lock) before signalling it.
// Payloads may define further bits of their own.
constexpr std::uint32_t kThreadFlagQuit = 1;
constexpr std::uint32_t kThreadFlagPause = 2;
constexpr std::uint32_t kThreadFlagData = 4;

// Time-out that never expires (locks, event waits, stops).
constexpr std::uint32_t kInfiniteTimeout = 0xFFFFFFFFu;

// Results of IEvent::Wait.
constexpr std::int32_t kEventSignalled = 0;
constexpr std::int32_t kEventTimeout = 258;

// Room for a wrapper's name: 259 characters and the terminator.
constexpr std::size_t kWrapperNameSize = 260;

}  // namespace Corvane
