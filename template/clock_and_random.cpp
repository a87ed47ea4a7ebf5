/*
 * Supplies the calendar time and random numbers used by template records, each through a seam that
 * tests can replace. Each seam keeps its installed function in a shared pointer guarded by one
 * mutex; readers copy the pointer under the lock and call it after releasing it, so a source
 * replaced meanwhile stays alive for the caller already using it. Without an installed source,
 * time comes from std::time and numbers from a per-thread generator.
 */
#include "template/clock_and_random.h"

#include <memory>
#include <mutex>

#include "platform/os/never_destroyed.h"

namespace Corvane {

namespace {

// The seams are kept for the whole process: the engine's threads date and seed templates until the engine
// is closed at exit.
std::mutex& SeamLock()
{
    static Platform::NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::shared_ptr<const std::function<std::time_t()>>& TimeSource()
{
    static Platform::NeverDestroyed<std::shared_ptr<const std::function<std::time_t()>>> source;
    return *source;
}

std::shared_ptr<const std::function<std::uint32_t()>>& RandomSource()
{
    static Platform::NeverDestroyed<std::shared_ptr<const std::function<std::uint32_t()>>> source;
    return *source;
}

// Starts at 1 for every thread, so a thread that never calls SeedRandom draws the same sequence on
// each run.
thread_local std::uint32_t t_generatorState = 1;

}  // namespace

std::time_t CurrentTime()
{
    std::shared_ptr<const std::function<std::time_t()>> source;
    {
        std::lock_guard<std::mutex> guard(SeamLock());
        source = TimeSource();
    }
    // Called outside the lock: the mutex is not recursive, so a source that itself called
    // CurrentTime would otherwise deadlock.
    return source ? (*source)() : std::time(nullptr);
}

void SetTimeSource(std::function<std::time_t()> source)
{
    std::lock_guard<std::mutex> guard(SeamLock());
    if (source)
        TimeSource() = std::make_shared<const std::function<std::time_t()>>(std::move(source));
    else
        TimeSource().reset();
}

void SeedRandom(std::uint32_t seed) { t_generatorState = seed; }

std::uint32_t DrawRandom()
{
    std::shared_ptr<const std::function<std::uint32_t()>> source;
    {
        std::lock_guard<std::mutex> guard(SeamLock());
        source = RandomSource();
    }
    if (source) return (*source)();
    // Unsigned arithmetic wraps modulo 2^32. From state 1: 1 * 214013 + 2531011 = 2745024; shifted
    // right by 16 that is 41, and the 15-bit mask keeps 41.
    t_generatorState = t_generatorState * 214013u + 2531011u;
    return (t_generatorState >> 16) & 0x7FFFu;
}

void SetRandomSource(std::function<std::uint32_t()> source)
{
    std::lock_guard<std::mutex> guard(SeamLock());
    if (source)
        RandomSource() = std::make_shared<const std::function<std::uint32_t()>>(std::move(source));
    else
        RandomSource().reset();
}

std::uint8_t DrawNonZeroByte(std::uint8_t mix)
{
    for (;;) {
        // Only the low byte of a draw is used. With mix 0x29, a draw of 41 (0x29) gives 0 and is
        // drawn again.
        const std::uint8_t v = static_cast<std::uint8_t>((DrawRandom() & 0xFFu) ^ mix);
        if (v != 0) return v;
    }
}

}  // namespace Corvane
