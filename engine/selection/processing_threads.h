// The selection's worker threads. "GoodImage" takes the best-focused of the values waiting for it,
// locates the eye, extracts the templates, checks the geometry and, in enrolment, pairs each result with
// the previous one; "CheckDistance" locates the iris of a blurred frame at most once every 30 frames.
// Both send their outcomes back through the selector's result queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/selection/image_filters.h"
#include "engine/selection/image_value.h"
#include "engine/selection/ptr_array_queue.h"
#include "engine/threads/selection_threads.h"
#include "template/algorithm_table.h"

namespace Corvane {

class CRecyclePool;

constexpr int kInputQueueNodes = 30;
// Both bits are set together on the good-image thread's data event to ask it to flush itself.
constexpr std::uint32_t kThreadFlagFlush = 0x1002;
constexpr std::uint32_t kWorkerStopMs = 5000;
// The distance thread locates the iris at most once in this many frames.
constexpr std::uint32_t kDistanceCheckFrames = 30;

// Pair window of the enrolment check's score: above the single-precision value of 0.00001, at most 0.001.
constexpr double kPairScoreLow = static_cast<double>(0.00001f);
constexpr double kPairScoreHigh = 0.001;

// What a worker shares with its selector; set by the selector's Init.
struct WorkerLinks {
    CPtrArrayQueue* results = nullptr;
    CRecyclePool* pool = nullptr;
    const std::atomic<double>* qualityThreshold = nullptr;
    const std::atomic<std::uint32_t>* frameCounter = nullptr;
    const std::atomic<std::uint32_t>* generation = nullptr;
    const AlgorithmTable* table = nullptr;
};

class CImageProcessingThread : public IThread_Proc {
public:
    CImageProcessingThread() = default;
    // Stops a thread still running.
    ~CImageProcessingThread() override;
    CImageProcessingThread(const CImageProcessingThread&) = delete;
    CImageProcessingThread& operator=(const CImageProcessingThread&) = delete;

    std::uint32_t Run(void* argument) override = 0;

    // Stops the thread (5000 ms, then a last second) and deletes every value still queued. False when
    // the thread did not end: it was left running, and nothing it may use was freed.
    virtual bool Stop();
    // Empties the thread's input and restarts its distance count.
    virtual void Flush();

    // Takes the selector's links.
    void Link(const WorkerLinks& links) { m_links = links; }
    // Starts the thread under `name`; false when it could not start.
    bool Start(const char* name);
    // Queues a value (a full queue recycles its oldest) and wakes the thread.
    void Post(CImageValue* value);
    // Gives a value back to the pool.
    void Recycle(CImageValue* value);

    CThreadWin thread;
    CPtrArrayQueue input{kInputQueueNodes};
    std::atomic<std::uint32_t> lastCheckFrame{0};
    std::atomic<std::uint8_t> enrolmentFlag{0};  // kind of the last value submitted (information only)

protected:
    enum class Wake { Work, Quit, Failed };
    // Waits on the data event without time-out: Failed when the wait failed, Quit when the quit flag was
    // found (and cleared), else Work.
    Wake WaitForWork();
    // The next queued value; null when none is queued, or when the quit flag is found, in which case the
    // value taken is recycled and `quit` is set.
    CImageValue* TakeNext(bool& quit);
    void RecycleInput();
    void DeleteInput();
    std::uint32_t FrameCounter() const;
    // Sends a value back through the result queue.
    void SendResult(CImageValue* value);

    WorkerLinks m_links;
};

class CImageThread_FindGoodImage : public CImageProcessingThread {
public:
    ~CImageThread_FindGoodImage() override;

    std::uint32_t Run(void* argument) override;
    // As the base, and deletes the kept value.
    bool Stop() override;
    // Asks the thread to flush itself (kThreadFlagFlush on its data event).
    void Flush() override;

    // Locates the eye (the filter), extracts and checks (FullFind), and sends the outcome back: an
    // invalid value with status 4097 or 4098, or a value for pairing or delivery. False when nothing is
    // to be delivered (yet).
    bool ProcessGoodValue(CImageValue* value);
    // Pairs an enrolment value with the kept one: the first is only kept; from the second on the better
    // of an agreeing pair, or else the newer value, is sent back valid (status 4096) as a pooled copy and
    // kept. False when the kept value had expired (the new one is kept instead, nothing is sent).
    bool PairEnrolValue(CImageValue* value);
    // Sends a match value back valid (against a kept enrolment value that is still current, the better
    // of the two). True.
    bool DeliverMatchValue(CImageValue* value);

    // The eye-location filter.
    CImageFilter* filter = nullptr;
    // The previous enrolment result, or null. Used by the thread only.
    CImageValue* kept = nullptr;

private:
    bool FlushRequested();
    void FlushNow();
    // A kept value taken before the last reset, or older than `hold` frames.
    bool IsStale(const CImageValue& kept, const CImageValue& value, std::int32_t hold) const;
};

class CImageThread_CheckDistance : public CImageProcessingThread {
public:
    ~CImageThread_CheckDistance() override;
    std::uint32_t Run(void* argument) override;
};

}  // namespace Corvane
