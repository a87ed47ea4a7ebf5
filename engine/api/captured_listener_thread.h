// The capture-listener thread: takes the selected frames that the streaming thread queued and calls the
// caller's listener with them, OnSelectedImage then OnCorvaneTemplate (the enrolment template split into
// ticket and receipt on the way); a one-shot run pauses after its first delivery.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/api/frame_ptr_queue.h"
#include "engine/api/image_pipeline.h"
#include "engine/api/paused_worker.h"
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

class CCapturedListenerThread : public CPausableWorker {
public:
    static constexpr int kRecordCount = CFramePtrQueue::kCapacity;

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
    // Pause and Stop as for every worker; a stop from inside a callback ends the thread once the callback
    // returns. Queued records go back to the free queue when the thread has stopped.

    // Streaming thread: copies the selected value (with its enrolment template when `enrol`) into a free
    // record and queues it for the listener. False when no record is free or the ready queue stays full.
    bool QueueImage(const SelectionValue& value, bool enrol);

    std::uint32_t Run(void* argument) override;

    // True on this object's capture-listener thread.
    bool IsOwnThread() const;
    // Waits until the thread has ended (at once when there is none). Only for a thread object that nobody
    // starts or stops meanwhile.
    void WaitForEnd();
    // Records waiting for the listener / free for the streaming thread.
    int ReadyCount() { return m_ready.Count(); }
    int FreeCount() { return m_free.Count(); }

private:
    void OnResume() override;
    void OnStopped() override;
    // Calls the listener with one record; false when a stop was asked for meanwhile.
    bool Deliver(CFrameRecord& record, bool oneShot);
    // After a one-shot delivery: pauses both threads unless the run was resumed during the callbacks.
    void PauseAfterDelivery(std::uint64_t generation);

    CVextor3Listener* m_listener = nullptr;
    void* m_context = nullptr;
    ICapturedListener* m_captured = nullptr;
    CPreviewOverlay m_watermark;
    std::atomic<bool> m_oneShot{false};
    // Counts resumes, so a delivery can tell whether its run was restarted meanwhile.
    std::atomic<std::uint64_t> m_generation{0};
    CFramePtrQueue m_ready;
    CFramePtrQueue m_free;
    std::unique_ptr<CFrameRecord[]> m_records;
};

}  // namespace Corvane
