// The computer's name as the logon record's domain: the host name's first label, at most 15
// characters (the short-name limit of the platform the record format comes from).
#pragma once

#include "platform/com/com_types.h"

namespace Platform {
namespace CredUI {

constexpr Com::DWORD MAX_COMPUTERNAME_LENGTH = 15;

// Writes the computer name and a terminator into `buffer`, which holds *size characters, and sets
// *size to the characters written without the terminator. When the buffer is too small it fails
// with ERROR_BUFFER_OVERFLOW and sets *size to the characters needed with the terminator. Returns
// FALSE with the last error set on failure (ERROR_INVALID_PARAMETER for null arguments).
Com::BOOL GetComputerNameW(Com::LPWSTR buffer, Com::DWORD* size);

}  // namespace CredUI
}  // namespace Platform
