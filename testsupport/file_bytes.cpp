#include "testsupport/file_bytes.h"

#include <stdexcept>

#include "platform/os/file_io.h"

namespace Corvane {
namespace testsupport {

std::string ReadFileBytes(const std::string& path)
{
    constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    // A log the program under test is still writing may grow while it is read: read it again.
    constexpr int kAttempts = 10;
    std::string reason;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Platform::CRegularFile file;
        bool missing = false;
        if (!file.Open(path, {}, &reason, &missing)) {
            if (missing) return "";
            break;
        }
        std::string bytes;
        if (file.ReadAll(kMaxBytes, bytes, &reason)) return bytes;
    }
    throw std::runtime_error(path + ": " + reason);
}

}  // namespace testsupport
}  // namespace Corvane
