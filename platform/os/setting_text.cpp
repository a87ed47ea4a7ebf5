/*
 * Turns setting text into strict values and one-line reports: ShownValue escapes and cuts a value,
 * UnusableSettingLine builds the report around it, ParseWholeNumber accepts only plain decimal
 * digits up to a bound, and EnvironmentValue folds an unset variable into the empty text.
 */
#include "platform/os/setting_text.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

namespace {

// Counts bytes of the input, not of the output: an escaped byte adds four characters, so the shown
// text can reach 256 characters before the "...".
constexpr std::size_t kShownCharacters = 64;

}  // namespace

std::string ShownValue(const std::string& value)
{
    std::string shown;
    for (std::size_t i = 0; i < value.size() && i < kShownCharacters; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            // "\xNN" takes four characters and the terminating NUL, which fits the eight-byte
            // buffer.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    if (value.size() > kShownCharacters) shown += "...";
    return shown;
}

bool ParseWholeNumber(const std::string& text, std::uint64_t max, std::uint64_t& value)
{
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // The `digit > max` test keeps `max - digit` from wrapping. Example: with max 255, result
        // 25 and digit 6, (255 - 6) / 10 is 24 and 25 exceeds it, so "256" is refused.
        if (digit > max || result > (max - digit) / 10) return false;  // result * 10 + digit would pass max
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string UnusableSettingLine(const char* area, const char* name, const std::string& value,
                                const std::string& why, const std::string& fallback)
{
    return std::string(area) + ": " + name + " \"" + ShownValue(value) + "\" not used (" + why + "); " + fallback + "\n";
}

}  // namespace Platform
