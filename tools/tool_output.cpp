/*
 * Formats what the tools print besides their results. ReportError writes one flushed error line,
 * passing the subject and the reason through OneLine so that a line break in either cannot split
 * it. JsonString escapes text for a JSON string literal.
 */
#include "tools/tool_output.h"

#include <cstdio>

namespace Corvane {
namespace Offline {

std::string OneLine(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

int ReportError(std::ostream& err, const std::string& subject, const std::string& reason, const char* tool)
{
    err << tool << ": ";
    if (!subject.empty()) err << OneLine(subject) << ": ";
    err << OneLine(reason) << '\n';
    err.flush();
    return kExitBadInput;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace Offline
}  // namespace Corvane
