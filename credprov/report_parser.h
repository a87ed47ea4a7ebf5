// Cutting the user id and the password out of the authentication program's report text.
#pragma once

#include <optional>
#include <string_view>

namespace Corvane {
namespace Logtile {

// Views into the parsed text.
struct ReportFields {
    std::string_view userId;
    std::string_view password;
};

// Parses `read` (one read, or the text put together from several) as text up to the first NUL byte:
// the first occurrence of each of the four markers must be present, each closing marker at or after
// the end of its opening marker. Returns the text between each pair, or nothing when it holds no
// report.
std::optional<ReportFields> ParseReport(std::string_view read);

}  // namespace Logtile
}  // namespace Corvane
