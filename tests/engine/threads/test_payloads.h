// Payloads for the thread wrapper tests, written over either wrapper family.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/threads/thread_flags.h"
#include "platform/os/event.h"
#include "testsupport/wait_bound.h"

namespace ThreadsTest {

using Corvane::testsupport::WaitBoundMs;

// Bits of our own on top of the engine's flags.
constexpr std::uint32_t kFlagEnd = 8;       // Run returns by itself
constexpr std::uint32_t kFlagStopSelf = 16;  // Run calls Stop on its own wrapper, with kSelfStopMs
// Far longer than any wait for a wake: a Stop that waited for its own thread would fail that wait.
constexpr std::uint32_t kSelfStopMs = 60000;

// Follows the engine's flag protocol: wait, quit ends, pause skips the work, data is counted.
// The argument is the wrapper (Thread*). After every wake it signals `woke`, so a test can wait for
// each wake with a bounded time-out instead of sleeping.
template <class Proc, class Thread>
class FlagPayload : public Proc {
public:
    std::uint32_t Run(void* argument) override
    {
        auto* thread = static_cast<Thread*>(argument);
        auto* event = thread->GetEvent();
        for (;;) {
            if (event->Wait(Corvane::kInfiniteTimeout) != Corvane::kEventSignalled) break;
            ++wakes;
            if (event->TestFlags(Corvane::kThreadFlagQuit)) {
                sawQuit = true;
                woke.Set();
                break;
            }
            if (event->TestFlags(Corvane::kThreadFlagPause)) {
                ++pausedWakes;
            } else {
                if (event->TestAndClearFlags(Corvane::kThreadFlagData)) ++work;
                if (event->TestAndClearFlags(kFlagStopSelf)) selfStop = thread->Stop(kSelfStopMs) ? 1 : 0;
                if (event->TestAndClearFlags(kFlagEnd)) {
                    woke.Set();
                    break;
                }
            }
            woke.Set();
        }
        return 0;
    }

    // Waits (bounded) for the payload's next wake to be handled.
    bool WaitWake() { return woke.Wait(WaitBoundMs(2000)) == Platform::kWaitSignalled; }

    std::atomic<int> wakes{0};
    std::atomic<int> pausedWakes{0};
    std::atomic<int> work{0};
    std::atomic<int> selfStop{-1};
    std::atomic<bool> sawQuit{false};
    Platform::CEvent woke{false, false};
};

// Ignores every flag until released. Its events are shared so that a thread left running past the
// wrapper's stop can still finish safely after the test has moved on.
template <class Proc>
class StuckPayload : public Proc {
public:
    std::uint32_t Run(void*) override
    {
        auto release = m_release;
        auto finished = m_finished;
        release->Wait(Platform::kInfinite);
        finished->Set();  // last touch of anything shared with the test
        return 0;
    }

    // Lets Run return and waits (bounded) until it has.
    bool ReleaseAndWait()
    {
        m_release->Set();
        return m_finished->Wait(WaitBoundMs(2000)) == Platform::kWaitSignalled;
    }

private:
    std::shared_ptr<Platform::CEvent> m_release = std::make_shared<Platform::CEvent>(true, false);
    std::shared_ptr<Platform::CEvent> m_finished = std::make_shared<Platform::CEvent>(true, false);
};

}  // namespace ThreadsTest
