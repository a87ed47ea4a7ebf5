// Well-formed UTF-8: ids and passwords are UTF-8 on this system, typed in at registration and decoded into
// UTF-16 by the logon tile, so both sides hold them to the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Platform {

// Reads the character that begins at `bytes[at]` into *value and returns how many bytes it takes (1 to 4).
// Returns 0 for anything that is not well-formed UTF-8: a stray or missing continuation byte, a sequence cut
// at the end, an overlong form, an encoded surrogate (U+D800-U+DFFF) or a value above U+10FFFF.
// Precondition: at < bytes.size().
std::size_t ReadUtf8Character(std::string_view bytes, std::size_t at, std::uint32_t* value);

// True when every character of `bytes` reads (the empty text included).
bool IsValidUtf8(std::string_view bytes);

}  // namespace Platform
