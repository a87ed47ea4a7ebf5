// The tile's trace lines: why a logon did not start or a report was dropped. They go to the tile's own
// trace (Platform::Trace, silent unless enabled) and to the process's debugger output, where the program
// that loaded the tile can show them. Never a user id or a password.
#pragma once

namespace Corvane {
namespace Logtile {

// Formats one line (printf rules; cut at 1023 bytes) and writes it to both. Never throws.
void TileTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Logtile
}  // namespace Corvane
