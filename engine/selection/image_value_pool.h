// The pool of 60 preallocated values and the selector base: no frame buffer is allocated while capture
// runs; values are taken from the pool, copied into, handed to the workers and given back.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/selection/image_value.h"
#include "engine/selection/ptr_array_queue.h"
#include "engine/threads/selection_threads.h"

namespace Corvane {

constexpr int kPoolValues = 60;
constexpr int kResultQueueNodes = 10;

class CRecyclePool {
public:
    CRecyclePool();
    // Deletes the values still pooled.
    virtual ~CRecyclePool();
    CRecyclePool(const CRecyclePool&) = delete;
    CRecyclePool& operator=(const CRecyclePool&) = delete;

    // Takes the value of the first filled slot, numbered with the frame counter and stamped with the
    // current run; null when the pool is empty.
    virtual CImageValue* AcquireValue();
    CImageValue* Acquire() { return AcquireValue(); }

    // Resets `value` into the first empty slot; deletes it when all slots are filled. Null is ignored.
    virtual void Recycle(CImageValue* value);

    // Makes the 60 values (MakeValue) with template buffers of the given sizes (none for a size of 0 or
    // below) and pools those whose every buffer was allocated; the others are deleted. Returns the number
    // pooled. Precondition: the pool is empty.
    int FillPool(int enrolTemplateSize, int matchTemplateSize);

    // Deletes every pooled value and empties its slot.
    void DeletePooledValues();

    // Values in the pool now.
    int PooledCount();

    // The frame counter (written by the streaming thread, read by the workers) and the run number, which
    // Clear counts up so that results taken before it are never delivered after it.
    std::atomic<std::uint32_t> frameCounter{0};
    std::atomic<std::uint32_t> generation{0};

protected:
    // A new value for the pool; null when memory ran out.
    virtual CImageValue* MakeValue(int enrolTemplateSize, int matchTemplateSize);

private:
    CImageValue* m_slots[kPoolValues] = {};
    CCriticalSectionWin m_poolLock;
};

// The selector base: the pool, the result queue the workers send finished values through, and the
// quality threshold (usable-iris percentage an enrolment extraction must reach).
class CImageValueSelector : public CRecyclePool {
public:
    CImageValueSelector();
    ~CImageValueSelector() override;

    // Deletes the finished values still queued, then every pooled value.
    virtual void FreeAll();
    // Gives the finished values back to the pool, sets the frame counter to 0 and starts a new run.
    virtual void Clear();
    // Submits the value of a frame that passed the quick evaluation; the base does nothing.
    virtual bool OnImage(CImageValue& value);
    // Does nothing.
    virtual void OnThreshold(double* threshold);

    // A pooled copy of `value`: its fields (numbered with the frame counter and stamped with the current
    // run) and, by exchange, its 640 x 480, 320 x 240, pair-sum, 160 x 120 and edge images (each only when
    // both buffers are the same size); `value` receives the copy's former buffers. Null when the pool is
    // empty.
    CImageValue* TakeAndCopy(CImageValue& value);

    // Takes one finished value into `value`: false when none waits, or when the one waiting was taken
    // before the last Clear (it is recycled). Otherwise copies its fields and, when it is valid, exchanges
    // its images and both template buffers into `value`; the finished value goes back to the pool.
    bool Collect(CImageValue& value);

    CPtrArrayQueue results{kResultQueueNodes};
    std::atomic<double> qualityThreshold{60.0};
    std::int32_t gatheringWait = 0;  // the workers never wait for more values
};

}  // namespace Corvane
