// Trace sink for the drivers' debugger-output lines ("%s{%d} = %s\n").
// Silent unless IRIS_TRACE is 1 (lines go to standard error), IRIS_TRACE_FILE names a file where the
// development settings allow it (lines are appended there; see development_settings.h), or a test installs a
// capture. Any other value of IRIS_TRACE but 0, and a trace file that cannot be used or is not allowed, write
// one line saying so on standard error at the first trace.
#pragma once

#include <functional>
#include <string>

namespace Platform {

// Writes one formatted line to the sink (printf rules). Never throws.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `line` (ending with "\n") to the trace and to standard error: a notice the person who started the
// program must see with or without a trace. It stands once on standard error when the trace goes there too.
void TraceNotice(const std::string& line);

// The program and each library it loads carry a trace of their own, and each would say once what is wrong
// with the trace's settings. A program says it for all of them: before any thread starts, this writes each
// line once on standard error and leaves out of the environment what was not used (IRIS_TRACE an unusable
// value becomes 0, an unusable IRIS_TRACE_FILE is removed), so that no trace says it again.
void SettleTraceSettings();

// Writes the drivers' standard line: "<what>{<line>} = <value>\n".
void TraceValue(const char* what, int line, const std::string& value);

// Whether an IRIS_TRACE value turns the default sink on: "1" on; "0", empty or unset off. Any other value
// keeps it off and sets `problem` (optional) to the line that says so; it is cleared otherwise.
bool TraceSettingEnables(const std::string& value, std::string* problem = nullptr);

// Opens `path` as the trace file, for appending: created owner-only (0600) when missing; never through a
// link, never a FIFO or device (opened without blocking), never a file that another user owns or that group
// or others may write. Returns the descriptor, or -1 with `problem` set to the one line that says why.
int OpenTraceFile(const std::string& path, std::string& problem);

// Replaces the sink with `sink` (tests capture lines this way); an empty function restores the default.
void SetTraceSink(std::function<void(const std::string&)> sink);

}  // namespace Platform
