// The logon host: loads the logon tile library and drives it the way the logon interface does,
// from loading the class object to unloading the library, and reports the logon record it gets.
#pragma once

#include <cstdint>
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
};

// Exit statuses of the host.
enum LogonHostStatus : int {
    kLogonStatusLogon = 0,    // credentials arrived and were serialised into a logon record
    kLogonStatusNoLogon = 1,  // no credentials within the time-out
    kLogonStatusError = 2,    // the library misbehaved (load, interface call, leak, unload)
};

// Runs one session: dlopen the library, get the class object, make the provider for the scenario,
// advise, read the field descriptors, take the tile, advise it, select it (or click its link), wait
// for CredentialsChanged, select it again, GetSerialization, print the record (hex, message type,
// domain, user; the password only when asked), ReportResult, deselect, unadvise, release everything,
// check DllCanUnloadNow and the task-allocator balance, and unload. Writes its report to `out` and
// failures to `err`.
LogonHostStatus RunLogonSession(const LogonHostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace LogonHost
}  // namespace Corvane
