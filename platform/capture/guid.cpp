/*
 * Converts a Guid to and from its 16-byte memory layout, and to braced upper-case text.
 */
#include "platform/capture/guid.h"

#include <cstdio>

namespace Platform {
namespace Capture {

Guid Guid::FromLittleEndianBytes(const std::uint8_t* b)
{
    Guid g;
    // The first three fields are assembled least significant byte first: bytes 78 56 34 12 give
    // data1 0x12345678.
    g.data1 = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
              static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    g.data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    g.data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    // data4 keeps its byte order, with no swapping.
    for (int i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
    return g;
}

void Guid::ToLittleEndianBytes(std::uint8_t* b) const
{
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(data1 >> (8 * i));
    b[4] = static_cast<std::uint8_t>(data2);
    b[5] = static_cast<std::uint8_t>(data2 >> 8);
    b[6] = static_cast<std::uint8_t>(data3);
    b[7] = static_cast<std::uint8_t>(data3 >> 8);
    for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
}

std::string Guid::ToString() const
{
    char text[40];
    // The 38 characters plus the terminator fit the 40-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

}  // namespace Capture
}  // namespace Platform
