// Whether a core dump of this process would hold the memory at an address, read from /proc/self/smaps; the
// core file size limits of a process, read from /proc/PID/limits; and whether a process is non-dumpable.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace Corvane {
namespace testsupport {

// True when the mapping that holds `address` carries the "dd" flag (MADV_DONTDUMP); false when it does not,
// or when no mapping holds it.
inline bool LeftOutOfCoreDumps(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return (line + " ").find(" dd ") != std::string::npos;
    }
    return false;
}

// The soft and hard core file size limits of process `pid` as /proc/PID/limits shows them ("0", "unlimited"
// or a number of bytes); two empty texts when the process or its line is not there.
inline std::pair<std::string, std::string> CoreFileLimits(pid_t pid)
{
    const std::string title = "Max core file size";
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind(title, 0) != 0) continue;
        std::istringstream words(line.substr(title.size()));
        std::pair<std::string, std::string> found;
        words >> found.first >> found.second;
        return found;
    }
    return {};
}

// Whether process `pid` is non-dumpable (PR_SET_DUMPABLE 0), seen from outside: the kernel makes root the
// owner of such a process's /proc/PID files. Only a process whose effective user is not root tells (nullopt
// for one that is, or that is gone). A change of user makes a process non-dumpable until its next exec.
inline std::optional<bool> NonDumpable(pid_t pid)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    std::ifstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        unsigned long real = 0, effective = 0;
        struct stat file {};
        if (!(ids >> real >> effective) || effective == 0 || ::stat(status.c_str(), &file) != 0) return std::nullopt;
        return file.st_uid == 0;
    }
    return std::nullopt;
}

}  // namespace testsupport
}  // namespace Corvane
