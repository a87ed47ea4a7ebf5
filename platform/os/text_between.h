// The text between two markers: how the programs' reports carry their fields.
#pragma once

#include <optional>
#include <string_view>

namespace Platform {

// The text between the end of the first `start` in `text` and the start of the first `end` in `text`;
// nothing when either is missing or that `end` does not lie after the end of `start`.
inline std::optional<std::string_view> TextBetween(std::string_view text, std::string_view start,
                                                   std::string_view end)
{
    const std::size_t open = text.find(start);
    const std::size_t close = text.find(end);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const std::size_t from = open + start.size();
    if (close < from) return std::nullopt;
    return text.substr(from, close - from);
}

}  // namespace Platform
