#include "platform/os/utf8_text.h"

namespace Platform {

namespace {

// How a sequence may begin: the lead bytes, how many continuation bytes follow, and the range the first
// continuation byte must lie in (which is what rules out overlong forms, surrogates and values above
// U+10FFFF).
struct LeadRow {
    unsigned char leadLow, leadHigh;
    int continuations;
    unsigned char secondLow, secondHigh;
};

constexpr LeadRow kLeadTable[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF},
    {0xE0, 0xE0, 2, 0xA0, 0xBF},  // below: overlong
    {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F},  // above: surrogates
    {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF},  // below: overlong
    {0xF1, 0xF3, 3, 0x80, 0xBF},
    {0xF4, 0xF4, 3, 0x80, 0x8F},  // above: beyond U+10FFFF
};

const LeadRow* FindLead(unsigned char lead)
{
    for (const LeadRow& row : kLeadTable)
        if (lead >= row.leadLow && lead <= row.leadHigh) return &row;
    return nullptr;  // a continuation byte, C0, C1 or F5-FF
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t ReadUtf8Character(std::string_view bytes, std::size_t at, std::uint32_t* value)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        *value = lead;
        return 1;
    }
    const LeadRow* row = FindLead(lead);
    if (!row || bytes.size() - at <= static_cast<std::size_t>(row->continuations)) return 0;
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    if (second < row->secondLow || second > row->secondHigh) return 0;
    std::uint32_t decoded = lead & (0x3F >> row->continuations);
    for (int k = 1; k <= row->continuations; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if (!IsContinuation(next)) return 0;
        decoded = (decoded << 6) | (next & 0x3F);
    }
    *value = decoded;
    return 1 + static_cast<std::size_t>(row->continuations);
}

bool IsValidUtf8(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = ReadUtf8Character(bytes, at, &value);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace Platform
