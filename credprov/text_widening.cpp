/*
 * Widens byte by byte: each byte is read as int8_t and sign-extended through int16_t, so 0xE9
 * becomes -23, then 0xFFE9.
 */
#include "credprov/text_widening.h"

#include <cstdint>

namespace Corvane {
namespace Logtile {

std::u16string WidenSigned(std::string_view bytes)
{
    std::u16string wide(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(bytes[i])));
    return wide;
}

}  // namespace Logtile
}  // namespace Corvane
