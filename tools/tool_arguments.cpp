#include "tools/tool_arguments.h"

#include <cerrno>
#include <cstdlib>

namespace Corvane {
namespace Offline {

std::optional<std::uint32_t> ParseCount(const char* text, std::uint32_t low, std::uint32_t high)
{
    if (!text || !*text || *text == '-' || *text == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace Offline
}  // namespace Corvane
