#include "apps/common/program_version.h"

#include <unistd.h>

namespace IRIS_App {

bool Answer_Version_Request(const std::vector<std::string>& args, const char* name)
{
    if (args.size() != 1 || args[0] != "--version") return false;
    const std::string line = std::string(name) + " " + IRIS_VERSION + "\n";
    // Standard output may be closed or a closed pipe: the answer is best effort, the exit status stays 0.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
    return true;
}

}  // namespace IRIS_App
