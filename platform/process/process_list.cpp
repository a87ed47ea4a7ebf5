/*
 * Scans /proc for processes whose exe link equals the canonical path of the given file, and sends
 * SIGTERM by bare id.
 */
#include "platform/process/process_list.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Platform {
namespace Process {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsProcessId(const char* name)
{
    // An empty name and any name with a non-digit, such as "." or "self", are not process folders.
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

}  // namespace

std::vector<pid_t> FindProcessesByExecutable(const std::string& path)
{
    std::vector<pid_t> found;
    char wanted[PATH_MAX];
    if (!::realpath(path.c_str(), wanted)) return found;

    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsProcessId(entry->d_name)) continue;
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte is kept back for it.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // A link that cannot be read, as for another user's process or one that has just ended,
        // gives -1 and the entry is skipped.
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::strcmp(target, wanted) == 0) found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool RequestClose(pid_t pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

}  // namespace Process
}  // namespace Platform
