/*
 * Implements the tick count, the high-resolution counter and sleeping on the steady clock, which
 * is monotonic.
 */
#include "platform/os/clock.h"

#include <chrono>
#include <thread>

namespace Platform {

namespace {
using Clock = std::chrono::steady_clock;
}

std::uint32_t TickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    // Keeping the low 32 bits makes the tick wrap modulo 2^32 ms, so 4294967295 is followed by 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

std::int64_t HighResolutionCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The counter counts nanoseconds.
std::int64_t HighResolutionFrequency() { return 1000000000; }

void Sleep(std::uint32_t milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace Platform
