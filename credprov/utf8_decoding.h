// Decoding the report's UTF-8 text into the UTF-16 the logon record holds: the counterpart here of the
// code-page conversion, since ids and passwords are UTF-8 on this system.
#pragma once

#include <string>
#include <string_view>

namespace Corvane {
namespace Logtile {

// Decodes `bytes` as strict UTF-8 into *out (characters above U+FFFF as surrogate pairs). False, with
// *out emptied, for anything that is not well-formed UTF-8: a stray or missing continuation byte, a
// sequence cut at the end, an overlong form, an encoded surrogate (U+D800-U+DFFF) or a value above
// U+10FFFF. Whatever was decoded before the fault is wiped.
bool DecodeUtf8(std::string_view bytes, std::u16string* out);

}  // namespace Logtile
}  // namespace Corvane
