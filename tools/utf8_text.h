// Whether a text is UTF-8 as the logon record needs it: ids and passwords travel as UTF-8 to the tile,
// which decodes them into UTF-16, so anything it could not decode is refused where it is typed in.
#pragma once

#include <string>

namespace Corvane {
namespace Offline {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF), nothing above
// U+10FFFF, no sequence cut short. The empty text is well-formed.
bool IsValidUtf8(const std::string& text);

}  // namespace Offline
}  // namespace Corvane
