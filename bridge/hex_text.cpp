// Hexadecimal text of byte arrays, as the reports carry tickets and receipts.
#include <stdexcept>

#include "bridge/iris_util.h"

namespace BT_Lib {
namespace IRIS {

namespace {

// Value of one hexadecimal digit of either case; -1 for any other character, which ToBytes turns
// into an exception.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

NullableText IRIS_Util::ToString(const NullableBytes& bytes)
{
    if (!bytes) return std::nullopt;
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes->size() * 2);
    for (const std::uint8_t b : *bytes) {
        // The high nibble picks the first digit and the low nibble the second, so 0x3C gives "3C".
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

NullableBytes IRIS_Util::ToBytes(const NullableText& text)
{
    // Size is halved rounding down, so "ABC" gives the single byte 0xAB and its odd last character
    // is never read.
    if (!text || text->size() < 2) return std::nullopt;
    ByteArray bytes(text->size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit((*text)[2 * i]);
        const int lo = HexDigit((*text)[2 * i + 1]);
        // The position given is that pair's first character: "0G" fails at character 0.
        if (hi < 0 || lo < 0) throw std::invalid_argument("not a hexadecimal pair at character " + std::to_string(2 * i));
        // 'A' and '7' give 10 << 4 | 7 = 0xA7.
        bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return bytes;
}

}  // namespace IRIS
}  // namespace BT_Lib
