// The camera monitor: while a capture run goes on, checks every 2000 ms that the camera still delivers
// frames; when it does not, the engine is closed and a short-lived thread tells the caller's listener
// (OnDeviceRemoved) and then destroys that engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/api/captured_listener_thread.h"
#include "engine/api/vextor3_api.h"
#include "engine/threads/camera_threads.h"

namespace Corvane {

// The engine's connection test.
class ICameraConnection {
public:
    // True when the camera counts as connected; when it does not, the engine has been closed.
    virtual bool IsConnected() = 0;
    virtual ~ICameraConnection() = default;
};

// Handed to the removal thread, which frees it. `session` identifies the engine run that lost its camera:
// only that one is destroyed.
struct RemovalNotice {
    CVextor3Listener* listener = nullptr;
    void* context = nullptr;
    std::uint64_t session = 0;
};

// The removal thread's entry: OnDeviceRemoved(context) when there is a listener and the notice was not
// withdrawn, then the engine of `notice->session` is destroyed (unless the caller destroyed or re-created it
// meanwhile); frees the notice.
void NotifyDeviceRemoved(RemovalNotice* notice);

// Records a notice of `session` before its thread starts.
void RegisterRemovalNotice(std::uint64_t session);

// Vextor3_Destroy: notices whose listener call has not begun are withdrawn, and calls under way on other
// threads are waited for (up to 5 s), so that no OnDeviceRemoved arrives after the destroy has returned.
// Called without the library lock: the callback may itself call the exported functions.
void WithdrawRemovalNotices();

class CIrisCamConnectionMonitorThread : public Vextor3Camera::IThread_Proc {
public:
    static constexpr std::uint32_t kCheckPeriodMs = 2000;
    static constexpr std::uint32_t kStopTimeoutMs = 5000;

    CIrisCamConnectionMonitorThread() = default;
    CIrisCamConnectionMonitorThread(const CIrisCamConnectionMonitorThread&) = delete;
    CIrisCamConnectionMonitorThread& operator=(const CIrisCamConnectionMonitorThread&) = delete;
    // Stops the thread (waiting up to 5 s).
    ~CIrisCamConnectionMonitorThread() override;

    // Stores the listener, context, connection and the engine run's identity and starts the thread
    // "camera monitor" paused. A thread whose loop ended after a loss is collected first. False when the
    // connection is null, the thread is still active, or it cannot start.
    bool Start(CVextor3Listener* listener, void* context, ICameraConnection* connection, std::uint64_t session);
    // In the started or paused state: checks begin (one at once, then every period).
    void Resume();
    // In the started or running state: checks stop until the next Resume.
    void Pause();
    // Stops the thread, waiting up to 5 s; on the thread itself it cannot wait and returns false.
    bool Stop();

    std::uint32_t Run(void* argument) override;

    int RunState() const { return m_runState.load(); }
    bool WasAbandoned() const { return m_thread.WasAbandoned(); }
    // Time between two checks while running (tests shorten it); takes effect at the next resume.
    void SetCheckPeriod(std::uint32_t milliseconds) { m_periodMs = milliseconds; }

private:
    Vextor3Camera::CThreadWin m_thread;
    ICameraConnection* m_connection = nullptr;
    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    std::uint64_t m_session = 0;
    std::atomic<int> m_runState{kRunNotStarted};
    std::atomic<bool> m_loopEnded{false};
    std::atomic<std::uint32_t> m_periodMs{kCheckPeriodMs};
    std::recursive_mutex m_transition;
};

}  // namespace Corvane
