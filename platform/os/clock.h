// Clocks and sleeps: a millisecond tick count, a high-resolution counter and its frequency.
#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds since an arbitrary fixed point (monotonic); wraps around after about 49.7 days,
// so compare two ticks by their unsigned difference.
std::uint32_t TickCount();

// A monotonic counter in units of 1 / HighResolutionFrequency() seconds.
std::int64_t HighResolutionCounter();

// Counts per second of HighResolutionCounter(); always positive.
std::int64_t HighResolutionFrequency();

// Suspends the calling thread for `milliseconds`; 0 only yields the processor.
void Sleep(std::uint32_t milliseconds);

}  // namespace Platform
