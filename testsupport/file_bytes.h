// Reading back what a test or the program under test wrote.
#pragma once

#include <string>

namespace Corvane {
namespace testsupport {

// The whole file at `path` (at most 256 MiB; read again if it grows meanwhile), or "" when nothing is there. Raises std::runtime_error with
// the reason when something is there that is no regular file or cannot be read, so a test fails saying why
// instead of waiting on a FIFO or comparing against "".
std::string ReadFileBytes(const std::string& path);

}  // namespace testsupport
}  // namespace Corvane
