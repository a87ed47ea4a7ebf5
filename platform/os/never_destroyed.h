// Process-wide objects that are never destroyed.
//
// A function-local static is destroyed at exit, in the reverse order of its making, while other threads
// may still run: the engine's threads go on until the library closes the engine at exit, and a thread
// that first made a static (the template settings, say) makes it later than that closing was arranged,
// so it would be destroyed first. State that such threads use is therefore kept for the whole life of the
// process: `static Platform::NeverDestroyed<T> state;` is made on first use (thread-safe, as any
// function-local static) and its destructor never runs. What it holds stays reachable from static storage,
// so leak checkers do not report it.
#pragma once

#include <new>
#include <utility>

namespace Platform {

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T& operator*() { return Get(); }
    T* operator->() { return &Get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace Platform
