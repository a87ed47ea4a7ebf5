// logon-host: loads the logon tile library and runs one logon (or unlock, or credential prompt)
// through it as the logon interface would, printing the logon record it produces.
//
//   logon-host [--library PATH] [--scenario logon|unlock|credui] [--command-link]
//              [--timeout MS] [--show-password] [--expected-password-fd N]
//   logon-host --version | -h | --help
//
// Without --library it loads liblogtile.so beside itself (in the build tree, a copy of the build's tile).
//
// It allows no core dump, not even to a crash collector (the core file size limit is set to 1, or where that
// cannot be, the process is made non-dumpable), before it reads the expected password or loads the tile.
//
// Exit status: 0 logon, 1 no logon (no credentials in time, or not the expected password), 2 error (core
// dumps not disabled included).
#include <cstring>
#include <iostream>
#include <string>

#include "platform/os/key_memory.h"
#include "platform/os/module.h"
#include "tools/logon_host_session.h"
#include "tools/tool_arguments.h"

using namespace Corvane::LogonHost;

namespace {

constexpr char kUsage[] =
    "usage: logon-host [--library PATH] [--scenario logon|unlock|credui] [--command-link]\n"
    "                  [--timeout MS] [--show-password] [--expected-password-fd N]\n"
    "       logon-host --version | -h | --help\n";

constexpr char kOptions[] =
    "Loads the logon tile library and drives one logon through it as the logon interface does.\n"
    "  --library PATH      the tile (default: liblogtile.so beside this program)\n"
    "  --scenario NAME     logon (default), unlock or credui\n"
    "  --command-link      click the tile's command link instead of selecting it\n"
    "  --timeout MS        wait at most MS (1 to 3600000, default 30000) for the credentials\n"
    "  --show-password     print the submitted password in the clear\n"
    "  --expected-password-fd N\n"
    "                      read one line from descriptor N (at most 4096 bytes; its \"\\n\" dropped,\n"
    "                      nothing else) and say whether the record's password is that one, printing\n"
    "                      neither; exit status 1 when it is not\n"
    "Exit status:\n"
    "  0  a logon record was made (and, with --expected-password-fd, its password was the expected one)\n"
    "  1  no logon: no credentials in time, or not the expected password\n"
    "  2  an error: bad arguments, an unusable password descriptor, core dumps that cannot be disabled, or a\n"
    "     tile that cannot be loaded, fails a call or is not released cleanly\n";

constexpr std::uint32_t kLongestTimeoutMs = 3600000;

// One line saying why, then the usage, on standard error.
int Refuse(const std::string& why)
{
    std::cerr << "logon-host: " << why << "\n" << kUsage;
    return kLogonStatusError;
}

// The tile beside the program; empty when the program's folder is unknown. The program names no other
// place: an installed copy carries no path of the build that made it.
std::string DefaultLibrary()
{
    const std::string folder = Platform::ProgramFolder();
    return folder.empty() ? std::string() : folder + "/liblogtile.so";
}

bool ParseScenario(const std::string& name, Platform::CredUI::CREDENTIAL_PROVIDER_USAGE_SCENARIO* scenario)
{
    struct Row {
        const char* name;
        Platform::CredUI::CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario;
    };
    static constexpr Row kScenarios[] = {{"logon", Platform::CredUI::CPUS_LOGON},
                                         {"unlock", Platform::CredUI::CPUS_UNLOCK_WORKSTATION},
                                         {"credui", Platform::CredUI::CPUS_CREDUI}};
    for (const Row& row : kScenarios)
        if (name == row.name) {
            *scenario = row.scenario;
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    LogonHostOptions options;
    int passwordFd = -1;
    // Every argument is checked before anything is loaded or read.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << kOptions;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "logon-host " << IRIS_VERSION << "\n";
            return 0;
        }
        if (arg == "--command-link") {
            options.commandLink = true;
            continue;
        }
        if (arg == "--show-password") {
            options.showPassword = true;
            continue;
        }
        const bool takesValue = arg == "--library" || arg == "--scenario" || arg == "--timeout" ||
                                arg == "--expected-password-fd";
        if (!takesValue) return Refuse((arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg);
        if (i + 1 >= argc) return Refuse(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--library") {
            options.library = value;
        } else if (arg == "--scenario") {
            if (!ParseScenario(value, &options.scenario)) return Refuse(std::string("unknown scenario ") + value);
        } else if (arg == "--timeout") {
            const auto ms = Corvane::Offline::ParseCount(value, 1, kLongestTimeoutMs);
            if (!ms) return Refuse("the time-out must be 1 to 3600000 ms");
            options.timeoutMs = *ms;
        } else {
            const auto fd = Corvane::Offline::ParseCount(value, 0, 1u << 20);
            if (!fd) return Refuse(std::string("--expected-password-fd ") + value + ": not a descriptor number");
            passwordFd = static_cast<int>(*fd);
        }
    }
    // The expected password, and the credentials once they arrive, lie unprotected in this process: no core
    // dump may hold them. Before either is read and before the tile is loaded.
    std::string coreProblem;
    if (!Platform::DisableCoreDumps(&coreProblem)) {
        std::cerr << "logon-host: refused to run: " << coreProblem << "\n";
        return kLogonStatusError;
    }
    if (options.library.empty()) options.library = DefaultLibrary();
    if (options.library.empty()) {
        std::cerr << "logon-host: cannot find this program's folder: name the tile with --library\n";
        return kLogonStatusError;
    }
    if (passwordFd >= 0) {
        std::string why;
        options.expectedPassword.emplace();
        if (!ReadPasswordLine(passwordFd, &*options.expectedPassword, &why)) {
            std::cerr << "logon-host: --expected-password-fd " << passwordFd << ": " << why << "\n";
            return kLogonStatusError;
        }
    }
    const LogonHostStatus status = RunLogonSession(options, std::cout, std::cerr);
    if (options.expectedPassword) WipeText(*options.expectedPassword);
    return status;
}
