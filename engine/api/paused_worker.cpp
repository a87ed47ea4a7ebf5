/*
 * Implements the worker's run-state machine. StartPaused enters the started state, Resume and
 * Pause clear or set the pause flag and signal the thread's event, and Stop waits for the thread
 * before recording the stopped state. Each state change happens under the recursive transition
 * lock, but the wait in Stop does not.
 */
#include "engine/api/paused_worker.h"

namespace Corvane {

bool CPausableWorker::CanStart()
{
    const auto stopped = [this] { return m_runState == kRunNotStarted || m_runState == kRunStopped; };
    // A thread that is ending on its own is stopped and waited for here, so that a new start never
    // overlaps it.
    if (!stopped() && m_ending) Stop();
    return stopped();
}

bool CPausableWorker::CanResume() const
{
    const int state = m_runState;
    return state == kRunStarted || state == kRunPaused;
}

bool CPausableWorker::StartPaused(const char* name)
{
    // Cleared before the start so that a flag left over from an earlier run cannot make CanStart
    // stop the new thread.
    m_ending = false;
    if (!m_thread.Start(this, false, nullptr, 0, name)) return false;
    m_runState = kRunStarted;
    return true;
}

void CPausableWorker::Resume()
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    if (!CanResume()) return;
    OnResume();
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    event->TestAndClearFlags(kThreadFlagPause);
    event->Set();
    m_runState = kRunRunning;
}

void CPausableWorker::Pause()
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    if (m_runState != kRunStarted && m_runState != kRunRunning) return;
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    event->SetFlags(kThreadFlagPause);
    event->Set();
    m_runState = kRunPaused;
}

bool CPausableWorker::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_transition);
        const int state = m_runState;
        if (state == kRunStarted || state == kRunRunning || state == kRunPaused)
            m_thread.GetEvent()->TestAndClearFlags(kThreadFlagPause);
    }
    // Waited for without the transition lock: the thread may need it (to pause itself) before it can end.
    if (!m_thread.Stop(kStopTimeoutMs)) {
        m_ending = true;  // asked from inside: it ends once control returns to its loop
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    OnStopped();
    m_runState = kRunStopped;
    return true;
}

}  // namespace Corvane
