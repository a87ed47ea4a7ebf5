// Tests: failures (and a host name) the logon stand-ins (computer name, credential protection, LSA)
// report on demand, so that every path of their callers can be reached.
#pragma once

#include <optional>
#include <string>

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

struct CredUiFaults {
    // GetComputerNameW reads this as the host name instead of the system's.
    std::optional<std::string> hostName;
    // GetComputerNameW fails with this last error (0 included).
    std::optional<Com::DWORD> computerNameError;
    // The nth CredProtectW call from now (1 = the next) fails with protectError; 0: none.
    int protectFailingCall = 0;
    Com::DWORD protectError = 0;
    // LsaConnectUntrusted and LsaLookupAuthenticationPackage answer these statuses instead of working.
    Com::NTSTATUS lsaConnectStatus = Com::STATUS_SUCCESS;
    Com::NTSTATUS lsaLookupStatus = Com::STATUS_SUCCESS;
};

// Replaces the injected failures (a default record removes them all).
void SetCredUiFaults(const CredUiFaults& faults);

// The stand-ins' side: what is injected into their next call, if anything.
std::optional<Com::DWORD> InjectedComputerNameError();
std::optional<std::string> InjectedHostName();
std::optional<Com::DWORD> TakeInjectedProtectError();  // counts the protect calls down
Com::NTSTATUS InjectedLsaConnectStatus();
Com::NTSTATUS InjectedLsaLookupStatus();

}  // namespace CredUI
}  // namespace Platform
