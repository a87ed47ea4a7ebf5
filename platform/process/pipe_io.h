// Reading a child's output pipe: bytes waiting, a bounded wait for data, and reads.
#pragma once

#include <cstddef>

namespace Platform {
namespace Process {

// Sets *count to the bytes waiting in the pipe `fd` without reading them. False on error.
bool BytesAvailable(int fd, std::size_t* count);

// Waits up to `timeoutMs` for `fd` to have data (or to be hung up or in error).
// Returns 1 when ready, 0 on time-out, -1 on error.
int WaitReadable(int fd, int timeoutMs);

// Reads up to `bytes` bytes into `buffer`, retrying after signals. Returns the bytes read, 0 at the
// end of the data, -1 on error.
long ReadSome(int fd, void* buffer, std::size_t bytes);

}  // namespace Process
}  // namespace Platform
