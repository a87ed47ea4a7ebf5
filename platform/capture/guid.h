// Globally unique identifiers as the capture port and the camera drivers use them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Platform {
namespace Capture {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either case).
    // Raises std::invalid_argument on any other text; usable in constant expressions.
    static constexpr Guid Parse(const char* text);

    // Reads the 16-byte layout used in memory and in USB descriptors (first three fields little-endian).
    // `bytes` must hold 16 bytes.
    static Guid FromLittleEndianBytes(const std::uint8_t* bytes);

    // Writes the same 16-byte layout into `bytes`.
    void ToLittleEndianBytes(std::uint8_t* bytes) const;

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
    std::string ToString() const;
};

constexpr bool operator==(const Guid& a, const Guid& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
constexpr bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

namespace GuidDetail {

constexpr int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("GUID: bad hex digit");
}

constexpr std::uint32_t ReadHex(const char* text, int offset, int digits)
{
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | static_cast<std::uint32_t>(HexValue(text[offset + i]));
    return v;
}

}  // namespace GuidDetail

constexpr Guid Guid::Parse(const char* text)
{
    if (!text) throw std::invalid_argument("GUID: null text");
    int length = 0;
    while (text[length] != '\0') ++length;
    int start = 0;
    if (length == 38 && text[0] == '{' && text[37] == '}')
        start = 1;
    else if (length != 36)
        throw std::invalid_argument("GUID: wrong length");
    const char* t = text + start;
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') throw std::invalid_argument("GUID: bad layout");
    Guid g;
    g.data1 = GuidDetail::ReadHex(t, 0, 8);
    g.data2 = static_cast<std::uint16_t>(GuidDetail::ReadHex(t, 9, 4));
    g.data3 = static_cast<std::uint16_t>(GuidDetail::ReadHex(t, 14, 4));
    g.data4[0] = static_cast<std::uint8_t>(GuidDetail::ReadHex(t, 19, 2));
    g.data4[1] = static_cast<std::uint8_t>(GuidDetail::ReadHex(t, 21, 2));
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<std::uint8_t>(GuidDetail::ReadHex(t, 24 + 2 * i, 2));
    return g;
}

// Node type of a device-specific (extension unit) topology node.
constexpr Guid kNodeTypeDevSpecific = Guid::Parse("{941C7AC0-C559-11D0-8A2B-00A0C9255AC1}");
// Node type reported for every other unit or terminal of a device.
constexpr Guid kNodeTypeOther = Guid{};
// Interface ids answered by a sample-grabber callback.
constexpr Guid kIidUnknown = Guid::Parse("{00000000-0000-0000-C000-000000000046}");
constexpr Guid kIidSampleGrabberCB = Guid::Parse("{0579154A-2B53-4994-B0D0-E773148EFF85}");
// Media subtype of 24-bit BGR frames.
constexpr Guid kMediaSubtypeRgb24 = Guid::Parse("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");

}  // namespace Capture
}  // namespace Platform
