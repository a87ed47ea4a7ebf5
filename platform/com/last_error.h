// The calling thread's last error: the system error code a failed platform call leaves behind.
#pragma once

#include "platform/com/com_types.h"

namespace Platform {
namespace Com {

// The last error set on the calling thread (ERROR_SUCCESS when none was set).
DWORD GetLastError() noexcept;

// Sets the calling thread's last error.
void SetLastError(DWORD error) noexcept;

}  // namespace Com
}  // namespace Platform
