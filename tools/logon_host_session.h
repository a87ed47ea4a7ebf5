// The logon host: loads the logon tile library and drives it the way the logon interface does,
// from loading the class object to unloading the library, and reports the logon record it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "platform/credui/credential_provider.h"

namespace Corvane {
namespace LogonHost {

struct LogonHostOptions {
    std::string library;  // path of liblogtile.so
    Platform::CredUI::CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario = Platform::CredUI::CPUS_LOGON;
    bool commandLink = false;      // click the tile's command link instead of selecting the tile
    std::uint32_t timeoutMs = 30000;  // wait for the credentials at most this long
    bool showPassword = false;     // print the submitted password in the clear
    // The registered password: when set, the record's password is compared with it, neither printed.
    std::optional<std::string> expectedPassword;
};

// Exit statuses of the host.
enum LogonHostStatus : int {
    kLogonStatusLogon = 0,    // credentials arrived and were serialised into a logon record
    kLogonStatusNoLogon = 1,  // no credentials within the time-out, or not the expected password
    kLogonStatusError = 2,    // the library misbehaved (load, interface call, leak, unload)
};

// Longest line ReadPasswordLine takes, and how long it waits for it.
constexpr std::size_t kPasswordLineLimit = 4096;
constexpr int kPasswordLineWaitMs = 10000;

// Reads one line from the open descriptor `fd` into *line without its "\n" (nothing else is
// trimmed; a last line without one counts too) and closes `fd` unless it is 0, 1 or 2. False, with
// a one-line reason in *why, when `fd` is not open or cannot be read, when nothing comes within
// kPasswordLineWaitMs, when it ends before any byte, or when no line end comes within
// kPasswordLineLimit bytes. What was read is wiped.
bool ReadPasswordLine(int fd, std::string* line, std::string* why);

// Overwrites the characters of `text` with zeros in a way the compiler keeps, and empties it.
void WipeText(std::string& text);

// Runs one session: dlopen the library, get the class object, make the provider for the scenario,
// advise, read the field descriptors, take the tile, advise it, select it (or click its link), wait
// for CredentialsChanged, select it again, GetSerialization, print the record (hex, message type,
// domain, user; the password only when asked, and whether it is the expected one when one is given) and
// flush it, ReportResult (a failure when it is not the expected one), deselect, unadvise, release everything,
// check DllCanUnloadNow and the task-allocator balance, and unload. The tile's trace lines (the
// process's debugger output) are shown as "tile: ..." as they come. Writes its report to `out` and
// failures to `err`.
LogonHostStatus RunLogonSession(const LogonHostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace LogonHost
}  // namespace Corvane
