/*
 * Keeps one process-wide listener behind a mutex. OutputDebugStringA calls the listener while
 * holding that lock, so a listener that writes output or replaces the listener would deadlock, and
 * SetDebugOutputListener waits for any call in progress to finish.
 */
#include "platform/com/debug_output.h"

#include <mutex>

namespace Platform {
namespace Com {

namespace {

std::mutex& ListenerLock()
{
    // Function-local statics are built on first use, so output written during other static
    // initialisation still finds a valid lock.
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& Listener()
{
    static std::function<void(const std::string&)> listener;
    return listener;
}

}  // namespace

void OutputDebugStringA(const char* text) noexcept
{
    if (!text) return;
    // Both the lock and the listener may throw. Either exception is swallowed here.
    try {
        std::lock_guard<std::mutex> guard(ListenerLock());
        if (Listener()) Listener()(text);
    } catch (...) {
        // Debugger output never fails its caller.
    }
}

void SetDebugOutputListener(std::function<void(const std::string& line)> listener)
{
    std::lock_guard<std::mutex> guard(ListenerLock());
    Listener() = std::move(listener);
}

}  // namespace Com
}  // namespace Platform
