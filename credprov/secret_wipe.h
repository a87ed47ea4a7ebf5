// Wiping secrets (passwords, the program's report) before their memory is freed or reused.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>

namespace Corvane {
namespace Logtile {

// Overwrites `bytes` bytes at `data` with zeros in a way the compiler keeps.
inline void WipeBytes(void* data, std::size_t bytes)
{
    if (data && bytes > 0) explicit_bzero(data, bytes);
}

// Overwrites the characters of `text` (inline or on the heap) with zeros and empties it.
inline void WipeString(std::u16string& text)
{
    WipeBytes(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace Logtile
}  // namespace Corvane
