// One running copy of the registration program per installation: an exclusive lock (flock) on a lock
// file in the installation's state folder, held for the life of the process. The kernel drops the lock
// when the process ends, however it ends, so a crash never leaves a stale lock behind; and unlike counting
// processes by name, two copies started at the same moment cannot both see the other and both give up,
// nor can an unrelated program of the same name stop this one. A lock that cannot be taken for any other
// reason (something but a regular file at the path, a file system without locks) stops the program too:
// without the guard two copies would save over each other's registrations.
#pragma once

#include <string>

namespace IRIS_App {

// Name of the lock file in the state folder (beside the registration data file it protects).
constexpr const char* kInstanceLockFileName = "enlista.lock";

enum class E_Instance_Lock {
    Acquired,       // this process holds the lock now
    HeldByAnother,  // another open lock holds it: another copy runs
    Failed,         // the lock file cannot be used (the program must not run); `reason` says why
};

class CInstanceLock {
public:
    CInstanceLock() = default;
    // Releases the lock (closes the file; the file itself stays).
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Opens (creating it owner-only when missing) the lock file at `path` and takes the exclusive lock
    // without waiting. A link or anything but a regular file at the path is refused (Failed). Another
    // lock on the same file, also one taken through another CInstanceLock of this process, gives
    // HeldByAnother. Calling it again while holding the lock releases the old one first.
    E_Instance_Lock Acquire(const std::string& path, std::string* reason = nullptr);

    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};

}  // namespace IRIS_App
