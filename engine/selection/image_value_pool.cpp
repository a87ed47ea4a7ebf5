/*
 * Keeps up to 60 ready values in a lock-guarded slot array: Acquire takes one and stamps it with
 * the frame counter and the current run, and Recycle resets it and puts it back. The selector adds
 * the result queue that the workers fill. Clear starts a new run and recycles what is queued, and
 * Collect rejects any result stamped for another run or for a frame beyond the counter. Images
 * move between values by buffer exchange, so no frame buffer is allocated while capture runs.
 */
#include "engine/selection/image_value_pool.h"

#include <new>

namespace Corvane {

CRecyclePool::CRecyclePool() { m_poolLock.Initialize("CRecyclePool"); }

CRecyclePool::~CRecyclePool()
{
    DeletePooledValues();
    m_poolLock.Uninitialize();
}

CImageValue* CRecyclePool::AcquireValue()
{
    CImageValue* value = nullptr;
    // The lock covers only the slot search; the stamping after it touches a value that only the
    // caller holds.
    m_poolLock.Lock(kInfiniteTimeout);
    for (CImageValue*& slot : m_slots) {
        if (slot) {
            value = slot;
            slot = nullptr;
            break;
        }
    }
    m_poolLock.Unlock();
    if (value) {
        value->numbered = 1;
        value->frameNumber = frameCounter.load(std::memory_order_relaxed);
        value->generation = generation.load();
    }
    return value;
}

void CRecyclePool::Recycle(CImageValue* value)
{
    if (!value) return;
    bool pooled = false;
    m_poolLock.Lock(kInfiniteTimeout);
    for (CImageValue*& slot : m_slots) {
        if (!slot) {
            // The value is reset before it is pooled, so it keeps only its kind and mode.
            value->Reset();
            slot = value;
            pooled = true;
            break;
        }
    }
    m_poolLock.Unlock();
    // A value handed back while all 60 slots are full is deleted instead.
    if (!pooled) delete value;
}

CImageValue* CRecyclePool::MakeValue(int enrolTemplateSize, int matchTemplateSize)
{
    return new (std::nothrow) CImageValue_Internal(enrolTemplateSize, matchTemplateSize);
}

int CRecyclePool::FillPool(int enrolTemplateSize, int matchTemplateSize)
{
    int pooled = 0;
    for (int i = 0; i < kPoolValues; ++i) {
        CImageValue* value = MakeValue(enrolTemplateSize, matchTemplateSize);
        // Failed values take no slot, so the kept values fill the slots from index 0 in order.
        if (!value) continue;
        if (!value->HasAllBuffers()) {
            delete value;
            continue;
        }
        value->owner = this;
        m_poolLock.Lock(kInfiniteTimeout);
        m_slots[pooled++] = value;
        m_poolLock.Unlock();
    }
    return pooled;
}

void CRecyclePool::DeletePooledValues()
{
    m_poolLock.Lock(kInfiniteTimeout);
    for (CImageValue*& slot : m_slots) {
        delete slot;
        slot = nullptr;
    }
    m_poolLock.Unlock();
}

int CRecyclePool::PooledCount()
{
    int n = 0;
    m_poolLock.Lock(kInfiniteTimeout);
    for (CImageValue* slot : m_slots) n += slot ? 1 : 0;
    m_poolLock.Unlock();
    return n;
}

CImageValueSelector::CImageValueSelector() = default;

// Only the queued results are deleted here; the base destructor deletes the pooled values.
CImageValueSelector::~CImageValueSelector()
{
    while (CImageValue* v = results.Pop()) delete v;
}

void CImageValueSelector::FreeAll()
{
    while (CImageValue* v = results.Pop()) delete v;
    DeletePooledValues();
}

void CImageValueSelector::Clear()
{
    // The run is counted up before the queue drains, so a result a worker sends after this carries
    // the old run and Collect rejects it.
    generation.fetch_add(1);
    while (CImageValue* v = results.Pop()) Recycle(v);
    // Restarting the counter at 0 also lets Collect reject, by frame number, values taken before
    // the restart.
    frameCounter.store(0);
}

bool CImageValueSelector::OnImage(CImageValue&) { return false; }

void CImageValueSelector::OnThreshold(double*) {}

CImageValue* CImageValueSelector::TakeAndCopy(CImageValue& value)
{
    CImageValue* copy = Acquire();
    if (!copy) return nullptr;
    // CopyFieldsFrom overwrites the copy's own stamps with those of `value`, so they are saved
    // first and put back afterwards.
    const std::uint32_t frame = copy->frameNumber;
    const std::uint32_t run = copy->generation;
    copy->CopyFieldsFrom(value);
    copy->numbered = 1;
    copy->frameNumber = frame;
    copy->generation = run;
    // Buffers of different sizes are left in place, so the copy keeps its own image; templates are
    // never exchanged here.
    ExchangeIfSameSize(copy->grey, value.grey);
    ExchangeIfSameSize(copy->half, value.half);
    // The pair sums travel too, so that eye location reduces this frame and not an earlier one.
    ExchangeIfSameSize(copy->pairSums, value.pairSums);
    ExchangeIfSameSize(copy->quarter, value.quarter);
    ExchangeIfSameSize(copy->edges, value.edges);
    return copy;
}

bool CImageValueSelector::Collect(CImageValue& value)
{
    CImageValue* result = results.Pop();
    if (!result) return false;
    // A frame number above the counter can only come from before the counter was restarted.
    if (result->frameNumber > frameCounter.load(std::memory_order_relaxed) ||
        result->generation != generation.load()) {
        Recycle(result);
        return false;
    }
    // The fields are copied even for a result that is not valid, so its status and candidate reach
    // the caller.
    value.CopyFieldsFrom(*result);
    if (result->valid) {
        ExchangeIfSameSize(value.grey, result->grey);
        ExchangeIfSameSize(value.half, result->half);
        ExchangeIfSameSize(value.quarter, result->quarter);
        ExchangeIfSameSize(value.edges, result->edges);
        // The templates are exchanged without a size check.
        value.enrolTemplate.Swap(result->enrolTemplate);
        value.matchTemplate.Swap(result->matchTemplate);
    }
    // After the exchanges the result holds the former buffers of `value`, which go back to the
    // pool with it.
    Recycle(result);
    return true;
}

}  // namespace Corvane
