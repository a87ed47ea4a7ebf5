#include "platform/os/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/os/setting_text.h"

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
        std::string problem;
        const bool on = TraceSettingEnables(EnvironmentValue("IRIS_TRACE"), &problem);
        // The trace is off, so the one line about its own setting goes straight to standard error.
        if (!problem.empty()) std::fputs(problem.c_str(), stderr);
        return on;
    }();
    return enabled;
}

}  // namespace

bool TraceSettingEnables(const std::string& value, std::string* problem)
{
    if (problem) problem->clear();
    if (value == "1") return true;
    if (value.empty() || value == "0") return false;
    if (problem) *problem = UnusableSettingLine("trace", "IRIS_TRACE", value, "expected 0 or 1", "the trace stays off");
    return false;
}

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
