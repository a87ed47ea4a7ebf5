#include "credprov/report_parser.h"

#include "credprov/marker_strings.h"

namespace Corvane {
namespace Logtile {

namespace {

// The text between the first `start` and the first `end` of `text`, when both are there in order.
std::optional<std::string_view> Between(std::string_view text, std::string_view start, std::string_view end)
{
    const std::size_t open = text.find(start);
    const std::size_t close = text.find(end);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const std::size_t from = open + start.size();
    if (close < from) return std::nullopt;
    return text.substr(from, close - from);
}

}  // namespace

std::optional<ReportFields> ParseReport(std::string_view read)
{
    const std::string_view text = read.substr(0, read.find('\0'));
    const MarkerStrings& markers = Markers();
    const auto userId = Between(text, markers.idStart, markers.idEnd);
    const auto password = Between(text, markers.passwordStart, markers.passwordEnd);
    if (!userId || !password) return std::nullopt;
    return ReportFields{*userId, *password};
}

}  // namespace Logtile
}  // namespace Corvane
