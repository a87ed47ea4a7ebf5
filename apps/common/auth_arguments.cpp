/*
 * Turns up to three command-line texts into integers. It stops at the first text that is not one,
 * so the later fields keep their zero defaults.
 */
#include "apps/common/auth_arguments.h"

#include <cstdint>
#include <limits>

namespace IRIS_App {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<int> Parse_Integer(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    bool negative = false;
    // A lone sign leaves begin equal to end and is refused below, as is an empty or all-space
    // text.
    if (begin < end && (text[begin] == '+' || text[begin] == '-')) negative = text[begin++] == '-';
    if (begin == end) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // The bound is INT_MAX + 1 so that "-2147483648" fits before negation; a larger magnitude
        // is refused as soon as it passes the bound, long before value could overflow.
        if (value > static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

S_Auth_Arguments Parse_Auth_Arguments(const std::vector<std::string>& args)
{
    int values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < args.size() && i < 3; ++i) {
        const std::optional<int> value = Parse_Integer(args[i]);
        // For "2 x 5", mode becomes 2, while port and option stay 0 even though "5" would parse.
        if (!value) break;
        values[i] = *value;
    }
    return S_Auth_Arguments{values[0], values[1], values[2]};
}

}  // namespace IRIS_App
