#include "tools/utf8_text.h"

#include <cstdint>

namespace Corvane {
namespace Offline {

namespace {

// The length of the sequence a lead byte opens, the smallest value it may encode (shorter forms are
// overlong), and the bits of the lead byte that belong to the value.
struct LeadByte {
    std::uint8_t mask, pattern;
    int length;
    std::uint32_t smallest;
};

constexpr LeadByte kLeadBytes[] = {
    {0x80, 0x00, 1, 0x0},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

}  // namespace

bool IsValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
        const LeadByte* kind = nullptr;
        for (const LeadByte& row : kLeadBytes)
            if ((lead & row.mask) == row.pattern) kind = &row;
        if (!kind || text.size() - i < static_cast<std::size_t>(kind->length)) return false;
        std::uint32_t value = lead & static_cast<std::uint8_t>(~kind->mask);
        for (int k = 1; k < kind->length; ++k) {
            const std::uint8_t next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < kind->smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(kind->length);
    }
    return true;
}

}  // namespace Offline
}  // namespace Corvane
