// Trace sink for the drivers' debugger-output lines ("%s{%d} = %s\n").
// Silent unless IRIS_TRACE is set in the environment (1: standard error) or a test installs a capture.
#pragma once

#include <functional>
#include <string>

namespace Platform {

// Writes one formatted line to the sink (printf rules). Never throws.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the drivers' standard line: "<what>{<line>} = <value>\n".
void TraceValue(const char* what, int line, const std::string& value);

// Replaces the sink with `sink` (tests capture lines this way); an empty function restores the default.
void SetTraceSink(std::function<void(const std::string&)> sink);

}  // namespace Platform
