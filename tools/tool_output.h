// What the offline tools print besides their results: the one form of error line, the exit statuses
// shared by every command, and JSON text.
#pragma once

#include <ostream>
#include <string>

namespace Corvane {
namespace Offline {

// Exit statuses, the same for every command of iris-offline and for make-eye.
constexpr int kExitDone = 0;       // segmented, enrolled, matched, or the table or file written
constexpr int kExitNotDone = 1;    // not segmented, not enrolled or not matched (the JSON line says why)
constexpr int kExitBadInput = 2;   // bad arguments, an unusable image or output file, refused settings
constexpr int kExitRefusedSettings = kExitBadInput;  // the template cipher settings were refused

constexpr char kToolName[] = "iris-offline";

// Writes the error line "TOOL: SUBJECT: REASON" on `err` (a file, option or setting as subject; an empty
// subject gives "TOOL: REASON"), with any line break in it turned into a space, and flushes it.
// Returns kExitBadInput, so that a caller can return it.
int ReportError(std::ostream& err, const std::string& subject, const std::string& reason,
                const char* tool = kToolName);

// `text` with every line break turned into a space, so that it stays on its one line.
std::string OneLine(const std::string& text);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace Offline
}  // namespace Corvane
