// The local security authority calls the logon tile makes: an untrusted connection and the lookup of
// an authentication package's id by name.
#pragma once

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

using HANDLE = void*;

// A counted 8-bit string (lengths in bytes, no terminator needed).
struct LSA_STRING {
    Com::USHORT Length;
    Com::USHORT MaximumLength;
    char* Buffer;
};

// Opens a connection; *lsaHandle receives it. STATUS_SUCCESS, or a failure status (and no handle).
Com::NTSTATUS LsaConnectUntrusted(HANDLE* lsaHandle);

// Looks up the package named by `packageName` (exact, case-sensitive) and writes its id.
// STATUS_NO_SUCH_PACKAGE for an unknown name, STATUS_ACCESS_DENIED for a bad handle or argument.
Com::NTSTATUS LsaLookupAuthenticationPackage(HANDLE lsaHandle, const LSA_STRING* packageName,
                                             Com::ULONG* authenticationPackage);

// Closes a connection of LsaConnectUntrusted. STATUS_ACCESS_DENIED for a handle that is not open.
Com::NTSTATUS LsaDeregisterLogonProcess(HANDLE lsaHandle);

// Tests: connections open now.
int LsaOpenConnections();

}  // namespace CredUI
}  // namespace Platform
