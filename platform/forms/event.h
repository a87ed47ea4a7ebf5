// Events of forms and controls: handlers the windows add, raised on the window's thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {
namespace Forms {

// Runs `body`. An exception it raises is written as one line to standard error (naming `what`) and
// stopped there: it must not unwind through the toolkit's event loop, which is not exception-safe.
void RunHandler(const char* what, const std::function<void()>& body) noexcept;

// A list of handlers called in the order they were added.
template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    explicit Event(const char* name) : m_name(name) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds `handler` (an empty one is ignored).
    void Add(Handler handler)
    {
        if (handler) m_handlers.push_back(std::move(handler));
    }
    void Clear() { m_handlers.clear(); }
    bool Empty() const { return m_handlers.empty(); }

    // Calls every handler with `args`, each through RunHandler. Works on a copy of the list, so a
    // handler may add or clear handlers.
    void Raise(Args... args) const
    {
        const std::vector<Handler> handlers = m_handlers;
        for (const Handler& handler : handlers) RunHandler(m_name, [&] { handler(args...); });
    }

private:
    const char* m_name;
    std::vector<Handler> m_handlers;
};

}  // namespace Forms
}  // namespace Platform
