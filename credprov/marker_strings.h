// The four markers around the user id and the password in the authentication program's report.
// The tile keeps its own copy of their texts: it shares no code with the program.
#pragma once

#include <string_view>

namespace Corvane {
namespace Logtile {

struct MarkerStrings {
    std::string_view idStart;        // S_ID_MARK
    std::string_view idEnd;          // E_ID_MARK
    std::string_view passwordStart;  // S_PW_MARK
    std::string_view passwordEnd;    // E_PW_MARK
};

// Makes the markers; called once when the library is loaded (later calls change nothing).
void InitMarkerStrings();

// The markers (made on first use if the load-time call has not run yet).
const MarkerStrings& Markers();

}  // namespace Logtile
}  // namespace Corvane
