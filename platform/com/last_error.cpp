/*
 * Each thread has its own copy of the last error, so a failure on one thread never overwrites
 * another thread's value. A thread that never sets one reads ERROR_SUCCESS.
 */
#include "platform/com/last_error.h"

namespace Platform {
namespace Com {

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() noexcept { return t_lastError; }

void SetLastError(DWORD error) noexcept { t_lastError = error; }

}  // namespace Com
}  // namespace Platform
