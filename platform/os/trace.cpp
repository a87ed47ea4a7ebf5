#include "platform/os/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Platform {

namespace {

std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& Sink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

bool EnvironmentWantsTrace()
{
    static const bool enabled = [] {
        const char* v = std::getenv("IRIS_TRACE");
        return v && *v && *v != '0';
    }();
    return enabled;
}

}  // namespace

void Trace(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
        try {
            Sink()(buffer);
        } catch (...) {
        }
        return;
    }
    if (EnvironmentWantsTrace()) std::fputs(buffer, stderr);
}

void TraceValue(const char* what, int line, const std::string& value)
{
    Trace("%s{%d} = %s\n", what, line, value.c_str());
}

void SetTraceSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

}  // namespace Platform
