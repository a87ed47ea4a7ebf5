/*
 * Takes the host name, or a name or error injected through faults.h, keeps everything before the
 * first dot, caps it at 15 characters, and widens each byte to one UTF-16 unit. Callers can pass a
 * null buffer with *size 0 to learn the size they need.
 */
#include "platform/credui/computer_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/com/last_error.h"
#include "platform/credui/faults.h"

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

BOOL GetComputerNameW(LPWSTR buffer, DWORD* size)
{
    // A null buffer is accepted only when *size is 0, which is the size-query case; that call then
    // fails with ERROR_BUFFER_OVERFLOW and reports the needed size.
    if (!size || (!buffer && *size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (const auto error = InjectedComputerNameError()) {
        SetLastError(*error);
        return FALSE;
    }
    std::string name;
    if (const auto injected = InjectedHostName()) {
        name = *injected;
    } else {
        char host[HOST_NAME_MAX + 1] = {};
        // Passing one byte less than the array leaves its last byte zero, so the strnlen that
        // follows always finds an end.
        if (gethostname(host, sizeof host - 1) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        name.assign(host, strnlen(host, sizeof host));
    }
    // find returns npos when there is no dot, which keeps the whole name; "tile.lan" gives "tile".
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);

    const auto needed = static_cast<DWORD>(name.size() + 1);
    // For "tile" five units are needed, counting the terminator.
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    // Bytes are widened one at a time rather than decoded, so a non-ASCII UTF-8 host name becomes
    // one unit per byte.
    for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<unsigned char>(name[i]);
    buffer[name.size()] = u'\0';
    *size = needed - 1;
    return TRUE;
}

}  // namespace CredUI
}  // namespace Platform
