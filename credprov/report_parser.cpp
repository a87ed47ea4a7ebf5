/*
 * Finds both fields with TextBetween in the text before the first NUL; the returned views point
 * into `read`, so its storage must outlive them.
 */
#include "credprov/report_parser.h"

#include "credprov/marker_strings.h"
#include "platform/os/text_between.h"

namespace Corvane {
namespace Logtile {

std::optional<ReportFields> ParseReport(std::string_view read)
{
    const std::string_view text = read.substr(0, read.find('\0'));
    const MarkerStrings& markers = Markers();
    const auto userId = Platform::TextBetween(text, markers.idStart, markers.idEnd);
    const auto password = Platform::TextBetween(text, markers.passwordStart, markers.passwordEnd);
    // Either field missing means no report.
    if (!userId || !password) return std::nullopt;
    return ReportFields{*userId, *password};
}

}  // namespace Logtile
}  // namespace Corvane
