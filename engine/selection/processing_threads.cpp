/*
 * Runs the two worker threads. Each sleeps on its thread event, takes the values posted to its
 * input queue and stops when the quit flag is set. "GoodImage" keeps the best-focused waiting
 * value, filters it, runs FullFind and then either pairs an enrolment value with the one it keeps
 * or delivers a match value, sending results through the selector's queue. "CheckDistance" keeps
 * only the newest value, locates the iris at most once every kDistanceCheckFrames frames and sends
 * the value so that its distance can be computed. A flush of "GoodImage" is only requested by the
 * caller and carried out on the worker thread.
 */
#include "engine/selection/processing_threads.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/selection/image_value_pool.h"
#include "engine/selection/selection_table.h"
#include "platform/os/clock.h"

namespace Corvane {

// ---- common ----

CImageProcessingThread::~CImageProcessingThread() { CImageProcessingThread::Stop(); }

// The object serves as both the runnable and its argument.
bool CImageProcessingThread::Start(const char* name) { return thread.Start(this, this, name); }

bool CImageProcessingThread::Stop()
{
    // A worker left running after its stop time may still use the input queue, so the queue is not
    // emptied.
    if (thread.WasAbandoned()) return false;
    thread.Stop(kWorkerStopMs);
    if (thread.WasAbandoned()) return false;
    DeleteInput();
    return true;
}

void CImageProcessingThread::Flush()
{
    RecycleInput();
    lastCheckFrame.store(0);
}

void CImageProcessingThread::Post(CImageValue* value)
{
    // The event is set after the push, so the worker finds the value when it wakes.
    input.Push(value, m_links.pool);
    thread.GetEvent()->Set();
}

void CImageProcessingThread::Recycle(CImageValue* value)
{
    // Without a pool, the value is deleted.
    if (m_links.pool)
        m_links.pool->Recycle(value);
    else
        delete value;
}

CImageProcessingThread::Wake CImageProcessingThread::WaitForWork()
{
    IEvent* event = thread.GetEvent();
    // Any wait result other than signalled counts as a failure; Run then returns 1.
    if (event->Wait(kInfiniteTimeout) != kEventSignalled) return Wake::Failed;
    return event->TestAndClearFlags(kThreadFlagQuit) ? Wake::Quit : Wake::Work;
}

CImageValue* CImageProcessingThread::TakeNext(bool& quit)
{
    CImageValue* value = input.Pop();
    // When quit is seen while values wait, the popped value is recycled and the rest of the input
    // stays queued for Stop or a flush.
    if (value && thread.GetEvent()->TestAndClearFlags(kThreadFlagQuit)) {
        Recycle(value);
        quit = true;
        return nullptr;
    }
    return value;
}

void CImageProcessingThread::RecycleInput()
{
    while (CImageValue* v = input.Pop()) Recycle(v);
}

void CImageProcessingThread::DeleteInput()
{
    while (CImageValue* v = input.Pop()) delete v;
}

std::uint32_t CImageProcessingThread::FrameCounter() const
{
    return m_links.frameCounter ? m_links.frameCounter->load(std::memory_order_relaxed) : 0;
}

void CImageProcessingThread::SendResult(CImageValue* value)
{
    // Without a result queue, the finished value is recycled and nothing reaches the engine.
    if (m_links.results)
        m_links.results->Push(value, m_links.pool);
    else
        Recycle(value);
}

// ---- "GoodImage" ----

CImageThread_FindGoodImage::~CImageThread_FindGoodImage() { CImageThread_FindGoodImage::Stop(); }

bool CImageThread_FindGoodImage::Stop()
{
    if (!CImageProcessingThread::Stop()) return false;
    // The kept value is deleted only after the thread has ended, because only the thread touches
    // it while running.
    delete kept;
    kept = nullptr;
    return true;
}

void CImageThread_FindGoodImage::Flush()
{
    // Only a flag is set here, so the kept value and the result queue are handled by the worker
    // itself in FlushNow.
    thread.GetEvent()->SetFlags(kThreadFlagFlush);
    thread.GetEvent()->Set();
}

bool CImageThread_FindGoodImage::FlushRequested()
{
    // The flag is counted only when the test-and-clear returns exactly the flush bit.
    return thread.GetEvent()->TestAndClearFlags(kThreadFlagFlush) == kThreadFlagFlush;
}

void CImageThread_FindGoodImage::FlushNow()
{
    Recycle(kept);
    kept = nullptr;
    if (m_links.results)
        while (CImageValue* v = m_links.results->Pop()) Recycle(v);
    RecycleInput();
    lastCheckFrame.store(0);
}

std::uint32_t CImageThread_FindGoodImage::Run(void*)
{
    for (;;) {
        const Wake wake = WaitForWork();
        // A quit ends the thread with 0 and a failed wait with 1.
        if (wake != Wake::Work) return wake == Wake::Quit ? 0 : 1;
        bool quit = false;
        while (CImageValue* value = TakeNext(quit)) {
            // A value taken while a flush waits is recycled with the rest, and the loop goes on
            // with newer input.
            if (FlushRequested()) {
                Recycle(value);
                FlushNow();
                continue;
            }
            // Only the best-focused of the waiting values is worth the work; the later wins a tie.
            while (CImageValue* later = input.Pop()) {
                // For example, with focus scores 5.0 and 5.0 the later value is kept.
                if (later->focusScore >= value->focusScore) std::swap(value, later);
                Recycle(later);
            }
            ProcessGoodValue(value);
            if (FlushRequested()) FlushNow();
            Platform::Sleep(0);
        }
        if (quit) return 0;
        if (FlushRequested()) FlushNow();
    }
}

bool CImageThread_FindGoodImage::ProcessGoodValue(CImageValue* value)
{
    // A value the filter rejects, or any value when no filter exists, is recycled and no result is
    // sent.
    if (!filter || !filter->Filter(*value)) {
        Recycle(value);
        return false;
    }
    Platform::Sleep(0);
    // Without a threshold link, 0.0 is passed.
    const double threshold = m_links.qualityThreshold ? m_links.qualityThreshold->load() : 0.0;
    const int found = FullFind(m_links.table, threshold, *value);
    if (found != kFullFindOk) {
        value->valid = 0;
        value->statusSet = 1;
        // A failed search is still sent, marked not valid, with a status: a missing template asks
        // for the distance to be computed from the radius, any other failure reports a failed eye
        // check.
        value->status = found == kFullFindNoTemplate ? kDistanceToCompute : kDistanceEyeCheckFailed;
        SendResult(value);
        return false;
    }
    return value->enrolment ? PairEnrolValue(value) : DeliverMatchValue(value);
}

bool CImageThread_FindGoodImage::IsStale(const CImageValue& old, const CImageValue& value, std::int32_t hold) const
{
    const std::uint32_t counter = FrameCounter();
    // A kept value is stale when its frame number is ahead of the counter, when it belongs to
    // another run, or when it is more than `hold` frames old. For example, with a hold of 30 and a
    // kept frame of 10, a counter of 41 makes it stale and 40 does not; the 64-bit sum cannot
    // wrap.
    return old.frameNumber > counter || old.generation != value.generation ||
           static_cast<std::uint64_t>(old.frameNumber) + static_cast<std::uint64_t>(hold) < counter;
}

bool CImageThread_FindGoodImage::PairEnrolValue(CImageValue* value)
{
    value->paired = 1;
    value->pairCount = 1;
    if (!kept) {
        // The first enrolment value is only kept; nothing is sent until a second one arrives.
        kept = value;
        return true;
    }
    CImageValue* k = kept;
    kept = nullptr;
    // The kept value's count goes up before the stale test, so a winning kept value shows two.
    ++k->pairCount;
    if (IsStale(*k, *value, CurrentSelectionParams().enrolHold)) {
        Recycle(k);
        // A stale kept value is dropped, and the new value waits in its place.
        kept = value;
        return false;
    }

    CompareResult compared;
    // Without a verifier, the score stays at -9999.0 and no pair is made.
    compared.score = -9999.0;
    bool pair = false;
    if (m_links.table && m_links.table->verifyTemplatePair) {
        const TemplateBuffer enrol{k->enrolTemplate.data, static_cast<std::int32_t>(k->enrolTemplate.count)};
        const TemplateBuffer match{value->matchTemplate.data, static_cast<std::int32_t>(value->matchTemplate.count)};
        // A pair needs the verifier to return 0 and a score above kPairScoreLow and no higher than
        // kPairScoreHigh.
        pair = m_links.table->verifyTemplatePair(&enrol, &match, &compared) == 0 && compared.score > kPairScoreLow &&
               compared.score <= kPairScoreHigh;
    }
    CImageValue* winner;
    // Without a pair, the new value still wins and is delivered with a pair count of 1.
    if (!pair) {
        Recycle(k);
        winner = value;
    } else if (IsBetterValue(*k, *value)) {
        // The new winner takes over the kept value's pair count.
        value->paired = k->paired;
        value->pairCount = k->pairCount;
        Recycle(k);
        winner = value;
    } else {
        // The older winner takes the newer frame number, so its hold is counted from this frame.
        k->numbered = value->numbered;
        k->frameNumber = value->frameNumber;
        Recycle(value);
        winner = k;
    }

    winner->valid = 1;
    winner->statusSet = 1;
    winner->status = kDistanceRight;
    // A pooled copy is sent while the winner stays kept for the next pairing; without a copy the
    // winner itself is sent and nothing stays kept.
    CImageValue* copy = m_links.pool ? m_links.pool->Acquire() : nullptr;
    if (copy) {
        copy->CopyFieldsFrom(*winner);
        // Only the grey image and the templates are copied; pool values hold full-size buffers,
        // checked when the pool was filled.
        std::memcpy(copy->grey.data, winner->grey.data, kFramePixels);
        CopyBlock(winner->enrolTemplate, copy->enrolTemplate);
        CopyBlock(winner->matchTemplate, copy->matchTemplate);
        kept = winner;
        SendResult(copy);
    } else {
        SendResult(winner);
    }
    return true;
}

bool CImageThread_FindGoodImage::DeliverMatchValue(CImageValue* value)
{
    value->paired = 1;
    value->pairCount = 1;
    if (kept) {
        // Only a value left from an enrolment run can be here; the two runs' better result is sent.
        CImageValue* k = kept;
        kept = nullptr;
        // The hold here is the match capture's.
        if (IsStale(*k, *value, CurrentSelectionParams().matchHold)) {
            Recycle(k);
        } else if (IsBetterValue(*k, *value)) {
            value->paired = k->paired;
            value->pairCount = k->pairCount;
            Recycle(k);
        } else {
            Recycle(value);
            // The kept value is delivered in place of the new one.
            value = k;
        }
    }
    value->valid = 1;
    SendResult(value);
    return true;
}

// ---- "CheckDistance" ----

CImageThread_CheckDistance::~CImageThread_CheckDistance() { CImageProcessingThread::Stop(); }

std::uint32_t CImageThread_CheckDistance::Run(void*)
{
    // Null when memory runs out; the value's iris result then comes from whatever its fields
    // already held.
    const std::unique_ptr<CIF_FindIris> locate(new (std::nothrow) CIF_FindIris(m_links.table, nullptr));
    lastCheckFrame.store(0);
    for (;;) {
        const Wake wake = WaitForWork();
        if (wake != Wake::Work) return wake == Wake::Quit ? 0 : 1;
        bool quit = false;
        while (CImageValue* value = TakeNext(quit)) {
            // Only the newest waiting value counts.
            while (CImageValue* later = input.Pop()) {
                // Each older value is recycled, so only the newest is checked.
                Recycle(value);
                value = later;
            }
            // For example, with a last check at frame 100 and kDistanceCheckFrames of 5, counter
            // 104 skips the value and 105 checks it; because the start value is 0, frames below
            // kDistanceCheckFrames are skipped too.
            if (static_cast<std::uint64_t>(FrameCounter()) < std::uint64_t{lastCheckFrame.load()} + kDistanceCheckFrames) {
                Recycle(value);
                Platform::Sleep(0);
                continue;
            }
            if (locate) locate->Filter(*value);
            if (!value->irisFound) {
                Recycle(value);
            } else {
                // The value is sent not valid, marked for its distance to be computed, and only a
                // sent value moves the last check frame on.
                value->valid = 0;
                value->statusSet = 1;
                value->status = kDistanceToCompute;
                SendResult(value);
                lastCheckFrame.store(FrameCounter());
            }
            Platform::Sleep(0);
        }
        if (quit) return 0;
    }
}

}  // namespace Corvane
