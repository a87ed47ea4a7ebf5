/*
 * Reads a report field by finding the first occurrence of each marker separately, both searches
 * starting at the beginning of the text.
 */
#include "apps/registration/report_fields.h"

namespace IRIS_App {

std::string Text_Between(const std::string& text, const std::string& start, const std::string& end)
{
    const std::size_t open = text.find(start);
    const std::size_t close = text.find(end);
    if (open == std::string::npos || close == std::string::npos) return {};
    const std::size_t from = open + start.size();
    // With text "x]y[z]" and markers "[" and "]", close is 1 and from is 4, so the result is
    // empty.
    if (close < from) return {};
    return text.substr(from, close - from);
}

}  // namespace IRIS_App
