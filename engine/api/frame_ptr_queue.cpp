/*
 * Implements a bounded first-in, first-out queue of frame-record pointers over two fixed arrays.
 * Pop copies the rest of the queue into the spare array and makes that one live, so the oldest
 * record always sits at index 0. The lock is released during every wait, and TakeFree, GiveBack
 * and ReturnAllTo build on Push and Pop.
 */
#include "engine/api/frame_ptr_queue.h"

#include <cstring>

namespace Corvane {

namespace {

constexpr int kFullRetries = 5;
constexpr std::uint32_t kFullRetryMs = 1;
constexpr int kTakeFreeTries = 5;
constexpr std::uint32_t kTakeFreeRetryMs = 1;
constexpr std::uint32_t kGiveBackRetryMs = 50;

}  // namespace

bool CFramePtrQueue::Push(CFrameRecord* record)
{
    m_lock.Lock(kInfiniteTimeout);
    // The lock is released during each 1 ms sleep so that a Pop on the other thread can make room.
    // Push gives up after the first check and five retries all find the queue full.
    for (int attempt = 0; m_count == kCapacity; ++attempt) {
        if (attempt == kFullRetries) {
            m_lock.Unlock();
            return false;
        }
        m_lock.Unlock();
        m_sleep(kFullRetryMs);
        m_lock.Lock(kInfiniteTimeout);
    }
    m_arrays[m_live][m_count++] = record;
    m_lock.Unlock();
    return true;
}

CFrameRecord* CFramePtrQueue::Pop()
{
    m_lock.Lock(kInfiniteTimeout);
    CFrameRecord* first = nullptr;
    if (m_count > 0) {
        CFrameRecord** live = m_arrays[m_live];
        CFrameRecord** spare = m_arrays[1 - m_live];
        first = live[0];
        // Copies the remaining m_count - 1 pointers to the front of the spare array. For example,
        // a count of 3 copies two; a count of 1 copies none.
        std::memcpy(spare, live + 1, sizeof(CFrameRecord*) * static_cast<std::size_t>(m_count - 1));
        m_live = 1 - m_live;
        --m_count;
    }
    m_lock.Unlock();
    return first;
}

CFrameRecord* CFramePtrQueue::TakeFree()
{
    for (int attempt = 0;; ++attempt) {
        if (CFrameRecord* record = Pop()) return record;
        // This makes five Pop attempts with four 1 ms sleeps between them, and no sleep after the
        // last failure.
        if (attempt + 1 == kTakeFreeTries) return nullptr;
        m_sleep(kTakeFreeRetryMs);
    }
}

void CFramePtrQueue::GiveBack(CFrameRecord* record)
{
    if (record == nullptr) return;
    while (!Push(record)) m_sleep(kGiveBackRetryMs);
}

void CFramePtrQueue::ReturnAllTo(CFramePtrQueue& free)
{
    while (CFrameRecord* record = Pop()) free.GiveBack(record);
}

int CFramePtrQueue::Count()
{
    m_lock.Lock(kInfiniteTimeout);
    const int count = m_count;
    m_lock.Unlock();
    return count;
}

}  // namespace Corvane
