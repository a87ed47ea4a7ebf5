// A worker thread of the engine that starts paused and that the engine resumes, pauses and stops: the
// capture-listener and camera-monitor threads. Keeps the run state on top of the thread wrapper.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/threads/camera_threads.h"

namespace Corvane {

// Run states of a worker.
enum WorkerRunState : int {
    kRunNotStarted = 0,
    kRunStarted = 1,  // thread exists, paused
    kRunRunning = 2,
    kRunPaused = 3,
    kRunStopped = 4,
};

class CPausableWorker : public Vextor3Camera::IThread_Proc {
public:
    static constexpr std::uint32_t kStopTimeoutMs = 5000;

    CPausableWorker() = default;
    CPausableWorker(const CPausableWorker&) = delete;
    CPausableWorker& operator=(const CPausableWorker&) = delete;

    // In the started or running state: asks the thread to pause (pause flag, signal).
    void Pause();
    // Stops the thread, waiting up to 5 s. On the thread itself it cannot wait: the thread is asked to end
    // and keeps its state; false is returned. Otherwise the run state becomes stopped.
    bool Stop();

    int RunState() const { return m_runState.load(); }
    // True once a stop had to leave the thread running.
    bool WasAbandoned() const { return m_thread.WasAbandoned(); }

protected:
    // Starts the thread named `name` paused; the caller holds the transition lock and checked CanStart.
    bool StartPaused(const char* name);
    // True in the not-started and stopped states, after collecting a thread that is ending on its own (its
    // loop ended, or it was asked to stop from inside itself): such a thread is stopped (waited for) first.
    bool CanStart();
    // The thread's loop has ended without a stop from outside.
    void MarkEnding() { m_ending = true; }
    // In the started or paused state: OnResume, then the pause flag is cleared and the thread signalled.
    void Resume();
    // True in the started and paused states.
    bool CanResume() const;
    // Hooks, called under the transition lock.
    virtual void OnResume() {}
    virtual void OnStopped() {}

    Vextor3Camera::CThreadWin m_thread;
    // Guards run-state changes. Never held while waiting for the thread.
    std::recursive_mutex m_transition;

private:
    std::atomic<int> m_runState{kRunNotStarted};
    std::atomic<bool> m_ending{false};
};

}  // namespace Corvane
