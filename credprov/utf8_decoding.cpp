#include "credprov/utf8_decoding.h"

#include <cstdint>

#include "credprov/secret_wipe.h"
#include "platform/os/utf8_text.h"

namespace Corvane {
namespace Logtile {

bool DecodeUtf8(std::string_view bytes, std::u16string* out)
{
    out->clear();
    // Never more units than bytes: no reallocation leaves a copy of a secret behind.
    out->reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t value = 0;
        const std::size_t length = Platform::ReadUtf8Character(bytes, i, &value);
        if (length == 0) {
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
        i += length;
    }
    return true;
}

}  // namespace Logtile
}  // namespace Corvane
