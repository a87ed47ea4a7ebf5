// The capture-listener thread: takes the selected frames that the streaming thread queued and calls the
// caller's listener with them, OnSelectedImage then OnCorvaneTemplate (the enrolment template split into
// ticket and receipt on the way); a one-shot run pauses after its first delivery.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/api/frame_ptr_queue.h"
#include "engine/api/image_pipeline.h"
#include "engine/api/preview_overlay.h"
#include "engine/api/vextor3_api.h"
#include "engine/threads/camera_threads.h"

namespace Corvane {

// What the listener thread asks of the engine.
class ICapturedListener {
public:
    // Before a one-shot delivery.
    virtual void OnCaptured() = 0;
    // Pauses the capture-listener and camera-monitor threads.
    virtual void PauseThreads() = 0;
    virtual ~ICapturedListener() = default;
};

// Run states shared by the engine's worker thread objects.
enum WorkerRunState : int {
    kRunNotStarted = 0,
    kRunStarted = 1,  // thread exists, paused
    kRunRunning = 2,
    kRunPaused = 3,
    kRunStopped = 4,
};

class CCapturedListenerThread : public Vextor3Camera::IThread_Proc {
public:
    static constexpr int kRecordCount = CFramePtrQueue::kCapacity;
    static constexpr std::uint32_t kStopTimeoutMs = 5000;

    // Makes the 60 frame records, all on the free queue.
    CCapturedListenerThread();
    CCapturedListenerThread(const CCapturedListenerThread&) = delete;
    CCapturedListenerThread& operator=(const CCapturedListenerThread&) = delete;
    // Stops the thread; frees the records unless the thread had to be left running.
    ~CCapturedListenerThread() override;

    // Stores the three and starts the thread "capture listener" paused. False when the listener or the
    // interface is null, the run state is neither not-started nor stopped, or the thread cannot start.
    bool Start(CVextor3Listener* listener, void* context, ICapturedListener* captured);
    // In the started or paused state: returns queued records to the free queue, stores the one-shot flag
    // and lets the thread run.
    void Resume(bool oneShot);
    // In the started or running state: asks the thread to pause.
    void Pause();
    // Stops the thread, waiting up to 5 s. On the thread itself (from inside a callback) it cannot wait:
    // the thread is asked to end once the callback returns and keeps its state; false is returned.
    // Otherwise queued records go back to the free queue and the run state becomes stopped.
    bool Stop();

    // Streaming thread: copies the selected value (with its enrolment template when `enrol`) into a free
    // record and queues it for the listener. False when no record is free or the ready queue stays full.
    bool QueueImage(const SelectionValue& value, bool enrol);

    std::uint32_t Run(void* argument) override;

    int RunState() const { return m_runState.load(); }
    // True on this object's capture-listener thread.
    bool IsOwnThread() const;
    // Waits until the thread has ended (at once when there is none). Only for a thread object that nobody
    // starts or stops meanwhile.
    void WaitForEnd();
    // True once a stop had to leave the thread running.
    bool WasAbandoned() const { return m_thread.WasAbandoned(); }

    // Records waiting for the listener / free for the streaming thread.
    int ReadyCount() { return m_ready.Count(); }
    int FreeCount() { return m_free.Count(); }

private:
    // Calls the listener with one record; false when a stop was asked for meanwhile.
    bool Deliver(CFrameRecord& record, bool oneShot);
    // After a one-shot delivery: pauses both threads unless the run was resumed during the callbacks.
    void PauseAfterDelivery(std::uint64_t generation);

    Vextor3Camera::CThreadWin m_thread;
    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    ICapturedListener* m_captured = nullptr;
    CPreviewOverlay m_watermark;
    std::atomic<bool> m_oneShot{false};
    std::atomic<int> m_runState{kRunNotStarted};
    // Guards run-state changes; counts resumes so a delivery can tell whether its run was restarted.
    std::recursive_mutex m_transition;
    std::atomic<std::uint64_t> m_generation{0};
    CFramePtrQueue m_ready;
    CFramePtrQueue m_free;
    std::unique_ptr<CFrameRecord[]> m_records;
};

}  // namespace Corvane
