// demo-gatekin: a stand-in for the authentication program in the logon demo's tests, installed as "gatekin"
// in a staged folder whose tile starts it. What it does depends on the eye the simulated camera would show
// (IRIS_SIM_FRAMES), by the line for that value in "stand-in.cfg" beside it:
//
//   <frames> report <user> <password>   the report on standard output, then waits to be ended
//   <frames> trace-and-wait <text>      appends <text> to IRIS_TRACE_FILE every 200 ms until ended
//   <frames> trace-and-exit <text>      appends <text> once and ends
//   <frames> trace-later-and-exit <text> ends at once; <text> reaches the trace half a second later
//   <frames> trace-when-closed <text>   waits for the close request (SIGTERM), then appends <text> and ends
//   <frames> exit                       ends at once
//
// A value with no line ends at once.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bridge/iris_util.h"

namespace {

using BT_Lib::IRIS::IRIS_Util;

std::string OwnFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

void AppendTrace(const std::string& text)
{
    const char* file = std::getenv("IRIS_TRACE_FILE");
    if (file) std::ofstream(file, std::ios::app) << text << '\n';
}

[[noreturn]] void WaitToBeEnded()
{
    for (;;) ::pause();
}

}  // namespace

int main()
{
    const char* frames = std::getenv("IRIS_SIM_FRAMES");
    std::ifstream settings(OwnFolder() + "/stand-in.cfg");
    std::string line, action, rest;
    while (frames && std::getline(settings, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key >> action;
        if (key != frames) continue;
        std::getline(words >> std::ws, rest);
        break;
    }
    if (action == "report") {
        std::istringstream words(rest);
        std::string user, password;
        words >> user >> password;
        std::printf("%s%s%s%s%s%s\n", IRIS_Util::S_ID_MARK, user.c_str(), IRIS_Util::E_ID_MARK, IRIS_Util::S_PW_MARK,
                    password.c_str(), IRIS_Util::E_PW_MARK);
        std::fflush(stdout);
        WaitToBeEnded();
    }
    if (action == "trace-and-wait")
        for (;;) {
            AppendTrace(rest);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    if (action == "trace-when-closed") {
        sigset_t close;
        sigemptyset(&close);
        sigaddset(&close, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &close, nullptr);
        int signal = 0;
        ::sigwait(&close, &signal);
        AppendTrace(rest);
    }
    if (action == "trace-and-exit") AppendTrace(rest);
    if (action == "trace-later-and-exit" && ::fork() == 0) {
        // The child is a shell, so no process of this program's path runs when the line arrives.
        const std::string command = "sleep 0.5; printf '%s\\n' \"$0\" >>\"$IRIS_TRACE_FILE\"";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), rest.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return 0;
}
