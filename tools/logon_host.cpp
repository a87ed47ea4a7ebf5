// logon-host: loads the logon tile library and runs one logon (or unlock, or credential prompt)
// through it as the logon interface would, printing the logon record it produces.
//
//   logon-host [--library PATH] [--scenario logon|unlock|credui] [--command-link]
//              [--timeout MS] [--show-password]
//   logon-host --version
//
// Without --library it loads liblogtile.so beside itself (an installation), else the tile of its build.
//
// Exit status: 0 logon, 1 no logon (no credentials in time), 2 error.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/os/module.h"
#include "tools/logon_host_session.h"

using namespace Corvane::LogonHost;

namespace {

int Usage(const char* why)
{
    std::cerr << "logon-host: " << why << "\n"
              << "usage: logon-host [--library PATH] [--scenario logon|unlock|credui] [--command-link]\n"
              << "                  [--timeout MS] [--show-password]\n"
              << "       logon-host --version\n"
              << "exit status: 0 logon, 1 no logon, 2 error\n";
    return kLogonStatusError;
}

bool ParseTimeout(const char* text, std::uint32_t* ms)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 3600000ul || text[0] == '-') return false;
    *ms = static_cast<std::uint32_t>(value);
    return true;
}

// The tile installed beside the program when there is one, otherwise the tile of the build that made it.
std::string DefaultLibrary()
{
    const std::string folder = Platform::ProgramFolder();
    const std::string beside = folder + "/liblogtile.so";
    struct stat status {};
    if (!folder.empty() && ::stat(beside.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return beside;
    return LOGON_HOST_DEFAULT_LIBRARY;
}

}  // namespace

int main(int argc, char** argv)
{
    LogonHostOptions options;
    options.library = DefaultLibrary();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--library" && hasValue) {
            options.library = argv[++i];
        } else if (arg == "--scenario" && hasValue) {
            const std::string scenario = argv[++i];
            if (scenario == "logon")
                options.scenario = Platform::CredUI::CPUS_LOGON;
            else if (scenario == "unlock")
                options.scenario = Platform::CredUI::CPUS_UNLOCK_WORKSTATION;
            else if (scenario == "credui")
                options.scenario = Platform::CredUI::CPUS_CREDUI;
            else
                return Usage("unknown scenario");
        } else if (arg == "--timeout" && hasValue) {
            if (!ParseTimeout(argv[++i], &options.timeoutMs)) return Usage("the time-out must be 1 to 3600000 ms");
        } else if (arg == "--command-link") {
            options.commandLink = true;
        } else if (arg == "--show-password") {
            options.showPassword = true;
        } else if (arg == "--version") {
            std::cout << "logon-host " << IRIS_VERSION << "\n";
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            Usage("logs on through the logon tile library");
            return 0;
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    return RunLogonSession(options, std::cout, std::cerr);
}
