// The bounds of the tests' waits for something to happen. A bound is reached only when what is awaited
// never comes, so it is generous; the sanitizers slow every step several times over, and a busy machine
// slows them further, so under the sanitizers every bound is longer still.
#pragma once

#include <chrono>

namespace Corvane {
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerWaitFactor = 4;
#else
constexpr int kSanitizerWaitFactor = 1;
#endif

// `bound` in this build: as given, or kSanitizerWaitFactor times as long under the sanitizers.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> WaitBound(std::chrono::duration<Rep, Period> bound)
{
    return bound * kSanitizerWaitFactor;
}

// The same for a bound in milliseconds given as a number.
constexpr unsigned WaitBoundMs(unsigned milliseconds) { return milliseconds * kSanitizerWaitFactor; }

}  // namespace testsupport
}  // namespace Corvane
