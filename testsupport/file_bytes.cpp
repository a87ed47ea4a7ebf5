/*
 * Reads files as the program under test left them, and sums up a folder as a map from each entry's
 * name to a one-line description, so a test can compare snapshots taken before and after a run.
 */
#include "testsupport/file_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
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
        // A file that is not there reads as empty. Any other open failure ends the attempts at
        // once and is raised with its reason.
        if (!file.Open(path, {}, &reason, &missing)) {
            if (missing) return "";
            break;
        }
        std::string bytes;
        // A failed read opens the file afresh, up to 10 times, with a cap of 256 << 20 bytes (256
        // MiB). The reason of the last failure is raised.
        if (file.ReadAll(kMaxBytes, bytes, &reason)) return bytes;
    }
    throw std::runtime_error(path + ": " + reason);
}

std::map<std::string, std::string> FolderContents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    std::error_code error;
    // With the error_code overload, a folder that cannot be listed gives an empty map instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        struct stat status {};
        // lstat does not follow links, so a link is described as a link and not by its target.
        if (::lstat(path.c_str(), &status) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        std::string& said = contents[entry.path().filename().string()];
        if (S_ISREG(status.st_mode)) {
            const std::string bytes = ReadFileBytes(path);
            said = std::string("file ") + mode + " " + std::to_string(bytes.size()) + " bytes, hash " +
                   std::to_string(std::hash<std::string>()(bytes));
        }
        else if (S_ISLNK(status.st_mode))
            said = "link " + std::filesystem::read_symlink(path, error).string();
        else
            said = std::string(S_ISDIR(status.st_mode) ? "folder " : "other ") + mode;
    }
    return contents;
}

}  // namespace testsupport
}  // namespace Corvane
