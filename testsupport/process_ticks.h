// Processor time a process or thread has used, for tests that wait until a program is idle or check that
// a thread does not spin.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace Corvane {
namespace testsupport {

// User plus system time, in clock ticks, from a /proc stat file (/proc/PID/stat or
// /proc/PID/task/TID/stat); -1 when the file is gone or not in the kernel's layout.
inline long ProcessCpuTicks(const std::string& statPath)
{
    std::ifstream stat(statPath);
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in brackets may hold spaces: the fields counted start after its last ')'.
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos || name + 2 > text.size()) return -1;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    long sum = 0;
    int i = 3;
    for (; i <= 15 && fields >> field; ++i)
        if (i >= 14) sum += std::stol(field);
    return i == 16 ? sum : -1;
}

}  // namespace testsupport
}  // namespace Corvane
