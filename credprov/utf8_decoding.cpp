#include "credprov/utf8_decoding.h"

#include <cstdint>

#include "credprov/secret_wipe.h"

namespace Corvane {
namespace Logtile {

namespace {

// How a sequence may begin: the lead bytes, how many continuation bytes follow, and the range the
// first continuation byte must lie in (which is what rules out overlong forms, surrogates and
// values above U+10FFFF).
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

bool DecodeUtf8(std::string_view bytes, std::u16string* out)
{
    out->clear();
    // Never more units than bytes: no reallocation leaves a copy of a secret behind.
    out->reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out->push_back(lead);
            ++i;
            continue;
        }
        const LeadRow* row = FindLead(lead);
        bool valid = row && bytes.size() - i > static_cast<std::size_t>(row->continuations);
        if (valid) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            valid = second >= row->secondLow && second <= row->secondHigh;
        }
        std::uint32_t value = row ? lead & (0x3F >> row->continuations) : 0;
        for (int k = 1; valid && k <= row->continuations; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = IsContinuation(next);
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            WipeString(*out);
            return false;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(value));
        }
        i += 1 + row->continuations;
    }
    return true;
}

}  // namespace Logtile
}  // namespace Corvane
