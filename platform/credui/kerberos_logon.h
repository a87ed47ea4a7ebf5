// The interactive-logon and workstation-unlock record handed to the "Negotiate" package, in its
// 64-bit layout. In the serialised form each Buffer holds the offset of its characters from the
// start of the record instead of a pointer.
#pragma once

#include <cstddef>

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

// A counted UTF-16 string: lengths in bytes, no terminator needed.
struct UNICODE_STRING {
    Com::USHORT Length;
    Com::USHORT MaximumLength;
    Com::LPWSTR Buffer;
};

enum KERB_LOGON_SUBMIT_TYPE : std::int32_t {
    KerbInteractiveLogon = 2,
    KerbWorkstationUnlockLogon = 7,
};

struct KERB_INTERACTIVE_LOGON {
    KERB_LOGON_SUBMIT_TYPE MessageType;
    UNICODE_STRING LogonDomainName;
    UNICODE_STRING UserName;
    UNICODE_STRING Password;
};

struct LUID {
    Com::DWORD LowPart;
    Com::LONG HighPart;
};

struct KERB_INTERACTIVE_UNLOCK_LOGON {
    KERB_INTERACTIVE_LOGON Logon;
    LUID LogonId;
};

// The record's layout is a format shared with the logon road, not a compiler's choice.
static_assert(sizeof(UNICODE_STRING) == 16, "UNICODE_STRING is 16 bytes");
static_assert(offsetof(KERB_INTERACTIVE_LOGON, LogonDomainName) == 8, "domain at 8");
static_assert(offsetof(KERB_INTERACTIVE_LOGON, UserName) == 24, "user name at 24");
static_assert(offsetof(KERB_INTERACTIVE_LOGON, Password) == 40, "password at 40");
static_assert(offsetof(KERB_INTERACTIVE_UNLOCK_LOGON, LogonId) == 56, "logon id at 56");
static_assert(sizeof(KERB_INTERACTIVE_UNLOCK_LOGON) == 64, "the record header is 64 bytes");

}  // namespace CredUI
}  // namespace Platform
