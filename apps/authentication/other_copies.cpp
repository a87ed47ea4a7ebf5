#include "apps/authentication/other_copies.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

namespace IRIS_App {

std::string Process_Image_Path(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::vector<pid_t> Find_Copies(const std::string& imagePath, pid_t self)
{
    std::vector<pid_t> copies;
    if (imagePath.empty()) return copies;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) return copies;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
        if (Process_Image_Path(static_cast<pid_t>(pid)) == imagePath) copies.push_back(static_cast<pid_t>(pid));
    }
    return copies;
}

int End_Other_Copies(std::chrono::milliseconds wait)
{
    const std::string self = Process_Image_Path(::getpid());
    std::vector<pid_t> ended;
    for (const pid_t pid : Find_Copies(self, ::getpid())) {
        // A copy that is already gone, or may not be signalled, is passed over.
        if (::kill(pid, SIGKILL) == 0) ended.push_back(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const pid_t pid : ended) {
        // An ended process no longer runs the program (its link goes even while it waits to be reaped).
        while (Process_Image_Path(pid) == self && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return static_cast<int>(ended.size());
}

}  // namespace IRIS_App
