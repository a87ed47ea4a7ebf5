#include "platform/os/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os/development_settings.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/path_trust.h"
#include "platform/os/setting_text.h"

namespace Platform {

namespace {

// Kept for the whole process: threads may trace while it exits.
std::mutex& SinkLock()
{
    static NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::function<void(const std::string&)>& Sink()
{
    static NeverDestroyed<std::function<void(const std::string&)>> sink;
    return *sink;
}

// Where the default sink writes: standard error when IRIS_TRACE is 1, and the file IRIS_TRACE_FILE names
// where the development settings allow it. Decided once, at the first trace.
struct DefaultSink {
    bool toStandardError = false;
    int fileFd = -1;
};

// The default sink the environment asks for. A value of IRIS_TRACE, or a trace file, that is not used is left
// out, with the line that says so in `unusedTrace` or `unusedFile` (empty: used, or not set). The trace is not
// ready then: the callers write these lines straight to standard error.
DefaultSink FromEnvironment(std::string& unusedTrace, std::string& unusedFile)
{
    DefaultSink made;
    made.toStandardError = TraceSettingEnables(EnvironmentValue("IRIS_TRACE"), &unusedTrace);
    const std::string file = EnvironmentValue("IRIS_TRACE_FILE");
    if (file.empty()) return made;
    std::string why;
    if (DevelopmentEnvironmentAllowed(&why))
        made.fileFd = OpenTraceFile(file, unusedFile);
    else
        unusedFile = UnusableSettingLine("trace", "IRIS_TRACE_FILE", file, "honoured only where development.cfg allows it: " + why,
                                         "no trace file");
    return made;
}

const DefaultSink& Default()
{
    static const DefaultSink sink = [] {
        std::string unusedTrace, unusedFile;
        const DefaultSink made = FromEnvironment(unusedTrace, unusedFile);
        std::fputs((unusedTrace + unusedFile).c_str(), stderr);
        return made;
    }();
    return sink;
}

}  // namespace

int OpenTraceFile(const std::string& path, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A FIFO without a reader answers ENXIO to an open that may not wait.
        const std::string why = errno == ENXIO ? std::string("not a regular file") : std::strerror(errno);
        problem = UnusableSettingLine("trace", "IRIS_TRACE_FILE", path, why, "no trace file");
        return -1;
    }
    struct stat status {};
    std::string why = ::fstat(fd, &status) != 0 ? std::string(std::strerror(errno))
                      : !S_ISREG(status.st_mode) ? std::string("not a regular file")
                                                  : OwnerWriteProblem(status, ::geteuid());
    if (why.empty()) return fd;
    ::close(fd);
    problem = UnusableSettingLine("trace", "IRIS_TRACE_FILE", path, why, "no trace file");
    return -1;
}

bool TraceSettingEnables(const std::string& value, std::string* problem)
{
    if (problem) problem->clear();
    if (value == "1") return true;
    if (value.empty() || value == "0") return false;
    if (problem) *problem = UnusableSettingLine("trace", "IRIS_TRACE", value, "expected 0 or 1", "the trace stays off");
    return false;
}

namespace {

// Writes `line` to the sink; with `alsoStandardError`, to standard error as well, once however the sink
// already goes there.
void WriteLine(const char* line, bool alsoStandardError)
{
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
        try {
            Sink()(line);
        } catch (...) {
        }
        if (alsoStandardError) std::fputs(line, stderr);
        return;
    }
    const DefaultSink& sink = Default();
    if (sink.toStandardError || alsoStandardError) std::fputs(line, stderr);
    // One write per line: lines of several processes sharing the file do not mix.
    if (sink.fileFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(sink.fileFd, line, std::strlen(line));
    }
}

}  // namespace

void Trace(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WriteLine(buffer, false);
}

void TraceNotice(const std::string& line) { WriteLine(line.c_str(), true); }

void SettleTraceSettings()
{
    std::string unusedTrace, unusedFile;
    const DefaultSink settled = FromEnvironment(unusedTrace, unusedFile);
    if (settled.fileFd >= 0) ::close(settled.fileFd);
    std::fputs((unusedTrace + unusedFile).c_str(), stderr);
    // Said: every copy of the trace now finds only what it uses.
    if (!unusedTrace.empty()) ::setenv("IRIS_TRACE", "0", 1);
    if (!unusedFile.empty()) ::unsetenv("IRIS_TRACE_FILE");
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
