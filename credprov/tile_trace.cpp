/*
 * Formats into a 1024-byte stack buffer and sends the same line to both outputs.
 */
#include "credprov/tile_trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/com/debug_output.h"
#include "platform/os/trace.h"

namespace Corvane {
namespace Logtile {

void TileTrace(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A format error writes nothing; the line goes on as a %s argument, so its own % signs are not
    // read again.
    if (written < 0) return;
    Platform::Trace("%s", line);
    Platform::Com::OutputDebugStringA(line);
}

}  // namespace Logtile
}  // namespace Corvane
