// Protecting the password before it goes into the logon record.
#pragma once

#include "platform/com/com_types.h"

namespace Corvane {
namespace Logtile {

// Protects the terminated `password` for the system (CredProtectW, not as self) into a new task
// string *out: a first call asks for the size (it must fail with ERROR_INSUFFICIENT_BUFFER), a
// second one protects. Failures: E_FAIL when the size query succeeds, that call's error as a result
// when it fails otherwise, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) for a size of 0,
// E_OUTOFMEMORY, or the second call's last error (E_FAIL when it set none); *out is then null.
Platform::Com::HRESULT ProtectPassword(Platform::Com::LPCWSTR password, Platform::Com::LPWSTR* out);

}  // namespace Logtile
}  // namespace Corvane
