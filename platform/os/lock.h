// A recursive lock that can also be tried without waiting (the critical-section semantics).
#pragma once

#include <mutex>

namespace Platform {

// Recursive: the owning thread may enter again and must leave as often as it entered.
// Also meets the standard Lockable requirements (lock/try_lock/unlock) for std::lock_guard.
class CRecursiveLock {
public:
    CRecursiveLock() = default;
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

    // Waits until the calling thread owns the lock.
    void Enter() { m_mutex.lock(); }
    // Takes the lock when it is free or already owned by the caller; never waits. True when taken.
    bool TryEnter() { return m_mutex.try_lock(); }
    // Leaves once. Precondition: the caller owns the lock.
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

}  // namespace Platform
