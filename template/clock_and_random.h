// Time and random seams of the template records: the system clock and a per-thread generator by default,
// replaceable by tests so that dates, freshness and random header bytes are deterministic.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace Corvane {

// Current calendar time (seconds); the system clock unless a test installed a source.
std::time_t CurrentTime();

// Installs a time source for every thread; an empty function restores the system clock.
// Meant for tests: install it before the code under test runs.
void SetTimeSource(std::function<std::time_t()> source);

// Seeds this thread's generator. Ignored while an installed random source is active.
void SeedRandom(std::uint32_t seed);

// Next value of this thread's generator, 0 to 32767 (a linear congruential generator), or of the
// installed random source.
std::uint32_t DrawRandom();

// Installs a random source for every thread; an empty function restores the per-thread generator.
// Meant for tests, like SetTimeSource.
void SetRandomSource(std::function<std::uint32_t()> source);

// Draws one non-zero byte from this thread's generator: (draw low byte) XOR `mix`,
// drawn again while that is 0.
std::uint8_t DrawNonZeroByte(std::uint8_t mix);

}  // namespace Corvane
