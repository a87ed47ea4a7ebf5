// Reading back what a test or the program under test wrote.
#pragma once

#include <map>
#include <string>

namespace Corvane {
namespace testsupport {

// The whole file at `path` (at most 256 MiB; read again if it grows meanwhile), or "" when nothing is there. Raises std::runtime_error with
// the reason when something is there that is no regular file or cannot be read, so a test fails saying why
// instead of waiting on a FIFO or comparing against "".
std::string ReadFileBytes(const std::string& path);

// What lies directly in `folder`, by name: each entry's kind and mode, and a regular file's size and a hash
// of its bytes or a link's target ("file 0600 13 bytes, hash N", "link TARGET", "folder 0700", "other
// 0600"), so that a test sees whether a run made, removed or changed anything there. Empty when the folder
// cannot be read.
std::map<std::string, std::string> FolderContents(const std::string& folder);

}  // namespace testsupport
}  // namespace Corvane
