// The camera monitor: while a capture run goes on, checks every 2000 ms that the camera still delivers
// frames; when it does not, the engine is closed and a short-lived thread tells the caller's listener
// (OnDeviceRemoved) and then destroys that engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/api/paused_worker.h"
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

class CIrisCamConnectionMonitorThread : public CPausableWorker {
public:
    static constexpr std::uint32_t kCheckPeriodMs = 2000;

    CIrisCamConnectionMonitorThread() = default;
    CIrisCamConnectionMonitorThread(const CIrisCamConnectionMonitorThread&) = delete;
    CIrisCamConnectionMonitorThread& operator=(const CIrisCamConnectionMonitorThread&) = delete;
    // Stops the thread (waiting up to 5 s).
    ~CIrisCamConnectionMonitorThread() override;

    // Stores the listener, context, connection and the engine run's identity and starts the thread
    // "camera monitor" paused. A thread whose loop ended after a loss is collected first. False when the
    // connection is null, the thread is still active, or it cannot start.
    bool Start(CVextor3Listener* listener, void* context, ICameraConnection* connection, std::uint64_t session);
    // In the started or paused state: checks begin (one at once, then every period). A pause (Pause)
    // stops them until the next Resume.
    using CPausableWorker::Resume;

    std::uint32_t Run(void* argument) override;

    // Time between two checks while running (tests shorten it); takes effect at the next resume.
    void SetCheckPeriod(std::uint32_t milliseconds) { m_periodMs = milliseconds; }

private:
    ICameraConnection* m_connection = nullptr;
    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    std::uint64_t m_session = 0;
    std::atomic<std::uint32_t> m_periodMs{kCheckPeriodMs};
};

}  // namespace Corvane
