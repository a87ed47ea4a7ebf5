// Strict reading of settings given as text (environment variables): a value is used only when the whole
// text is what the setting takes; anything else keeps the default and is reported in one line.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Reads `text` as a whole decimal number from 0 to `max`: ASCII digits only, at least one; no sign, blank,
// exponent or other character anywhere. Returns false, leaving `value` untouched, for anything else
// (overflow included).
bool ParseWholeNumber(const std::string& text, std::uint64_t max, std::uint64_t& value);

// The value of environment variable `name`; empty when it is not set or set to the empty text (both mean
// "use the default").
std::string EnvironmentValue(const char* name);

// `value` as it may be shown inside double quotes on one line: control and non-ASCII bytes, '"' and '\'
// escaped as \xNN, cut after 64 characters (then "..." follows).
std::string ShownValue(const std::string& value);

// The line that reports an unusable value: `<area>: <name> "<value>" not used (<why>); <fallback>\n`. The value is shown with control and non-ASCII bytes escaped as \xNN and cut after 64
// characters, so that a hostile value cannot forge or flood lines.
std::string UnusableSettingLine(const char* area, const char* name, const std::string& value,
                                const std::string& why, const std::string& fallback);

}  // namespace Platform
