// The process's debugger output: lines a library writes for whoever listens in the same process. The
// logon tile writes its trace here too, so that the program that loaded it (logon-host) can show why a
// logon did not come; the tile's own trace settings are separate (it carries its own copy of them).
#pragma once

#include <functional>
#include <string>

namespace Platform {
namespace Com {

// Hands `text` (one line, usually ending in '\n'; null is ignored) to the listener, if one is set.
// Safe from any thread; the listener runs on the caller's thread.
void OutputDebugStringA(const char* text) noexcept;

// Sets the one listener for the whole process; an empty function removes it. The listener must not
// call back into this file.
void SetDebugOutputListener(std::function<void(const std::string& line)> listener);

}  // namespace Com
}  // namespace Platform
