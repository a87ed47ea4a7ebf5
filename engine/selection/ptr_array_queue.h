// A first-in, first-out queue of value pointers over nodes made once; a full queue gives its oldest value
// back to the pool to make room. Values travel between the selection's threads only through these.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/threads/selection_threads.h"

namespace Corvane {

class CImageValue;
class CRecyclePool;

class CPtrArrayQueue {
public:
    // A queue of `nodes` nodes (at least 1).
    explicit CPtrArrayQueue(int nodes);
    // Frees the nodes; values still queued are not freed.
    ~CPtrArrayQueue();
    CPtrArrayQueue(const CPtrArrayQueue&) = delete;
    CPtrArrayQueue& operator=(const CPtrArrayQueue&) = delete;

    // Appends `value`. True; false when the queue was full and its oldest value was handed to
    // `pool->Recycle` (under the queue's lock, so the lock order is queue, then pool) to make room.
    bool Push(CImageValue* value, CRecyclePool* pool);

    // The oldest value, or null when the queue is empty.
    CImageValue* Pop();

    // Values queued.
    int Count();

private:
    struct Node {
        CImageValue* value = nullptr;
        Node* next = nullptr;
    };

    CCriticalSectionWin m_lock;
    int m_count = 0;
    Node* m_free = nullptr;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::vector<Node> m_nodes;
};

}  // namespace Corvane
