// Clock and sleep the camera drivers use: a high-resolution counter with its frequency, and sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace Corvane {
namespace CameraClock {

// Ticks of a monotonic high-resolution counter.
inline std::int64_t PerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ticks of PerformanceCounter in one second.
inline std::int64_t PerformanceFrequency() { return 1000000000; }

inline void SleepMilliseconds(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace CameraClock
}  // namespace Corvane
