// The desktop programs' version request: `--version` as the only argument prints "NAME VERSION".
#pragma once

#include <string>
#include <vector>

namespace IRIS_App {

// True when `args` (the arguments after the program name) is exactly {"--version"}: the line
// "`name` VERSION" has then been written to standard output in one write, and the program should end
// with 0 before it touches anything else (no window, no camera, no other copies). False otherwise,
// having written nothing.
bool Answer_Version_Request(const std::vector<std::string>& args, const char* name);

}  // namespace IRIS_App
