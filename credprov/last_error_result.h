// The calling thread's last error as a result code, for the platform calls that report failure
// through it.
#pragma once

#include "platform/com/com_types.h"
#include "platform/com/last_error.h"

namespace Corvane {
namespace Logtile {

// HRESULT_FROM_WIN32 of the last error; a last error of 0 (a failure that set none) gives E_FAIL,
// so that a failure is never reported as success.
inline Platform::Com::HRESULT HresultFromLastError()
{
    const Platform::Com::DWORD error = Platform::Com::GetLastError();
    return error == Platform::Com::ERROR_SUCCESS ? Platform::Com::E_FAIL : Platform::Com::HRESULT_FROM_WIN32(error);
}

}  // namespace Logtile
}  // namespace Corvane
