// Whether a core dump of this process would hold the memory at an address, read from /proc/self/smaps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace testsupport
}  // namespace Corvane
