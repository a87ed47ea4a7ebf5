// Protection of a password handed to the logon road: the protected form is text that only this
// process can turn back (AES-256-GCM under a random key made once per process), recognisable by
// its prefix, so that the logon record never carries the password in the clear.
#pragma once

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

enum CRED_PROTECTION_TYPE : std::int32_t {
    CredUnprotected = 0,
    CredUserProtection = 1,
    CredTrustedProtection = 2,
    CredForSystemProtection = 3,
};

// Protects the first `cchCredentials` characters of `credentials` (up to a terminator among them)
// into `protectedOut`, which holds *pcchMaxChars characters. With too small a buffer (or none) it
// fails with ERROR_INSUFFICIENT_BUFFER and sets *pcchMaxChars to the characters needed, terminator
// included; on success *pcchMaxChars is that count. `asSelf` TRUE protects for the user
// (CredUserProtection), FALSE for the system (CredForSystemProtection); `protectionType` may be null.
// Returns FALSE with the last error set on failure (ERROR_INVALID_PARAMETER, ERROR_ENCRYPTION_FAILED).
Com::BOOL CredProtectW(Com::BOOL asSelf, Com::LPCWSTR credentials, Com::DWORD cchCredentials,
                       Com::LPWSTR protectedOut, Com::DWORD* pcchMaxChars, CRED_PROTECTION_TYPE* protectionType);

// Sets *protectionType to how the terminated text `text` is protected (CredUnprotected for any text
// that is not a protected form). FALSE with ERROR_INVALID_PARAMETER for null arguments.
Com::BOOL CredIsProtectedW(Com::LPCWSTR text, CRED_PROTECTION_TYPE* protectionType);

// Turns the protected form (its first `cchProtected` characters, up to a terminator) back into the
// text, under the same buffer rules as CredProtectW. Fails with ERROR_INVALID_PARAMETER for text
// that is not a protected form of this process, ERROR_INSUFFICIENT_BUFFER for a short buffer.
Com::BOOL CredUnprotectW(Com::BOOL asSelf, Com::LPCWSTR protectedText, Com::DWORD cchProtected,
                         Com::LPWSTR credentials, Com::DWORD* pcchMaxChars);

}  // namespace CredUI
}  // namespace Platform
