// Widening the report's 8-bit text to UTF-16 the way the logon road always has: one unit per byte,
// each byte taken as a signed 8-bit value, so only ASCII arrives unchanged.
#pragma once

#include <string>
#include <string_view>

namespace Corvane {
namespace Logtile {

// Bytes 0x00-0x7F keep their value; bytes 0x80-0xFF become 0xFF80-0xFFFF.
std::u16string WidenSigned(std::string_view bytes);

}  // namespace Logtile
}  // namespace Corvane
