/*
 * Protects a password with CredProtectW in two calls, a size query and then the real call, into a
 * task-allocated block the caller frees with CoTaskMemFree.
 */
#include "credprov/password_protection.h"

#include <string>

#include "credprov/last_error_result.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/cred_protect.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::Com;
using namespace Platform::CredUI;

HRESULT ProtectPassword(LPCWSTR password, LPWSTR* out)
{
    *out = nullptr;
    // The length passed counts the terminator, so a password of 8 characters is handed over as 9.
    const auto withTerminator = static_cast<DWORD>(std::char_traits<char16_t>::length(password) + 1);

    DWORD needed = 0;
    if (CredProtectW(FALSE, password, withTerminator, nullptr, &needed, nullptr)) return E_FAIL;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return HresultFromLastError();
    if (needed == 0) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc(std::size_t{needed} * sizeof(WCHAR)));
    if (!block) return E_OUTOFMEMORY;
    if (!CredProtectW(FALSE, password, withTerminator, block, &needed, nullptr)) {
        const HRESULT hr = HresultFromLastError();
        // The block is freed before returning, so *out stays null on this path as on every other
        // failure.
        CoTaskMemFree(block);
        return hr;
    }
    *out = block;
    return S_OK;
}

}  // namespace Logtile
}  // namespace Corvane
