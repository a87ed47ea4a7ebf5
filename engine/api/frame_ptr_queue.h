// A first-in, first-out queue of frame-record pointers with room for 60, shared by the streaming thread
// and the capture-listener thread. Every operation takes the queue's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/api/frame_record.h"
#include "engine/threads/camera_threads.h"
#include "platform/os/clock.h"

namespace Corvane {

class CFramePtrQueue {
public:
    static constexpr int kCapacity = 60;

    // `sleep` makes the waits between tries (Platform::Sleep; a test may record them instead).
    explicit CFramePtrQueue(std::function<void(std::uint32_t milliseconds)> sleep = Platform::Sleep)
        : m_sleep(std::move(sleep))
    {
    }
    CFramePtrQueue(const CFramePtrQueue&) = delete;
    CFramePtrQueue& operator=(const CFramePtrQueue&) = delete;

    // Appends `record`. When the queue is full, tries five more times 1 ms apart (the lock released
    // meanwhile); false when it stays full.
    bool Push(CFrameRecord* record);
    // The oldest record, or null when the queue is empty.
    CFrameRecord* Pop();

    // Free-queue use: a record to fill, or null when none came free within five tries 1 ms apart (the
    // streaming thread calls this holding the engine's state lock, so it must not wait long).
    CFrameRecord* TakeFree();
    // Free-queue use: puts `record` back, retrying 50 ms apart while the queue is full (it cannot stay
    // full: there are only kCapacity records). Null is ignored.
    void GiveBack(CFrameRecord* record);
    // Moves every record of this queue to `free`.
    void ReturnAllTo(CFramePtrQueue& free);

    int Count();

private:
    std::function<void(std::uint32_t)> m_sleep;
    Vextor3Camera::CCriticalSectionWin m_lock;
    CFrameRecord* m_arrays[2][kCapacity] = {};
    int m_live = 0;  // which array holds the queue; the other is the spare used when shifting
    int m_count = 0;
};

}  // namespace Corvane
