// trace-writer: writes one line through the trace's default sink and ends. The trace's tests run copies of it
// from folders with and without development.cfg.
#include "platform/os/trace.h"

int main()
{
    Platform::Trace("trace-writer: a line\n");
    return 0;
}
