/*
 * Kills every other process that runs the same executable file with SIGKILL, then polls the
 * process list every 10 ms until none of the killed processes is listed or the wait runs out.
 */
#include "apps/authentication/other_copies.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/process/process_list.h"

namespace IRIS_App {

int End_Copies_Of(const std::string& imagePath, pid_t self, std::chrono::milliseconds wait)
{
    std::vector<pid_t> ended;
    for (const pid_t pid : Platform::Process::FindProcessesByExecutable(imagePath)) {
        if (pid != self && ::kill(pid, SIGKILL) == 0) ended.push_back(pid);
    }
    // An ended process no longer runs the program (its link goes even while it waits to be reaped).
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto running = [&] {
        const std::vector<pid_t> now = Platform::Process::FindProcessesByExecutable(imagePath);
        return std::any_of(ended.begin(), ended.end(),
                           [&](pid_t pid) { return std::find(now.begin(), now.end(), pid) != now.end(); });
    };
    // When nothing was signalled the list is never read again, so the call returns 0 at once;
    // otherwise it returns early once no signalled pid is in a fresh list.
    while (!ended.empty() && running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return static_cast<int>(ended.size());
}

// /proc/self/exe names this process's own executable, so only copies of this very file are
// matched.
int End_Other_Copies() { return End_Copies_Of("/proc/self/exe", ::getpid(), std::chrono::milliseconds(2000)); }

}  // namespace IRIS_App
