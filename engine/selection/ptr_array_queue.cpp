/*
 * Threads a fixed set of nodes onto a free list at construction. Push moves a node from that list
 * to the tail, and Pop returns the head node to it, so no node is allocated after construction.
 * Every operation holds the one lock.
 */
#include "engine/selection/ptr_array_queue.h"

#include "engine/selection/image_value_pool.h"

namespace Corvane {

CPtrArrayQueue::CPtrArrayQueue(int nodes) : m_nodes(static_cast<std::size_t>(nodes > 0 ? nodes : 1))
{
    m_lock.Initialize("CPtrArrayQueue");
    // Pushes every node onto the free list, which leaves them in reverse order: with 30 nodes,
    // m_free starts at the last one.
    for (Node& node : m_nodes) {
        node.next = m_free;
        m_free = &node;
    }
}

CPtrArrayQueue::~CPtrArrayQueue() { m_lock.Uninitialize(); }

bool CPtrArrayQueue::Push(CImageValue* value, CRecyclePool* pool)
{
    m_lock.Lock(kInfiniteTimeout);
    Node* node = m_free;
    bool room = true;
    if (node) {
        m_free = node->next;
        ++m_count;
    } else {
        // Full: the oldest node is reused and its value goes back to the pool.
        room = false;
        // The count stays unchanged: with 30 nodes, a 31st push drops the oldest value and leaves
        // the count at 30.
        node = m_head;
        m_head = node->next;
        if (!m_head) m_tail = nullptr;
        if (pool)
            pool->Recycle(node->value);
        else
            delete node->value;
    }
    node->value = value;
    node->next = nullptr;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    m_lock.Unlock();
    return room;
}

CImageValue* CPtrArrayQueue::Pop()
{
    // A failed lock reads the same as an empty queue.
    if (m_lock.Lock(kInfiniteTimeout) != 0) return nullptr;
    Node* node = m_head;
    if (!node) {
        m_lock.Unlock();
        return nullptr;
    }
    CImageValue* value = node->value;
    node->value = nullptr;
    --m_count;
    m_head = node->next;
    if (!m_head) m_tail = nullptr;
    // The emptied node goes back onto the free list for the next Push.
    node->next = m_free;
    m_free = node;
    m_lock.Unlock();
    return value;
}

int CPtrArrayQueue::Count()
{
    m_lock.Lock(kInfiniteTimeout);
    const int count = m_count;
    m_lock.Unlock();
    return count;
}

}  // namespace Corvane
