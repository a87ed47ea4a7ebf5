// Whether a core dump of this process would hold the memory at an address, read from /proc/self/smaps; and
// the core file size limits of a process, read from /proc/PID/limits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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

}  // namespace testsupport
}  // namespace Corvane
