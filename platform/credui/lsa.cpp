/*
 * Stands in for the local security authority: each connection is a heap object whose address is
 * the handle, kept in a set under a lock, so lookups and deregistration accept only handles still
 * open. Package ids come from a fixed table, and statuses injected through faults.h replace
 * success.
 */
#include "platform/credui/lsa.h"

#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <set>

#include "platform/credui/faults.h"

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

namespace {

// The authentication packages this system knows, with their ids.
struct PackageRow {
    const char* name;
    ULONG id;
};
constexpr PackageRow kPackages[] = {
    {"Negotiate", 0},
    {"MSV1_0", 1},
    {"Kerberos", 2},
};

struct Connection {};

std::mutex g_lock;
std::set<Connection*> g_open;

bool IsOpen(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open.count(static_cast<Connection*>(handle)) != 0;
}

}  // namespace

NTSTATUS LsaConnectUntrusted(HANDLE* lsaHandle)
{
    if (!lsaHandle) return STATUS_ACCESS_DENIED;
    *lsaHandle = nullptr;
    const NTSTATUS injected = InjectedLsaConnectStatus();
    if (!NT_SUCCESS(injected)) return injected;
    try {
        auto connection = std::make_unique<Connection>();
        std::lock_guard<std::mutex> guard(g_lock);
        // Inserting before release means that if the insert throws bad_alloc, the unique_ptr still
        // owns the connection and frees it.
        g_open.insert(connection.get());
        *lsaHandle = connection.release();
        return STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    }
}

NTSTATUS LsaLookupAuthenticationPackage(HANDLE lsaHandle, const LSA_STRING* packageName,
                                        ULONG* authenticationPackage)
{
    if (!IsOpen(lsaHandle) || !packageName || !authenticationPackage) return STATUS_ACCESS_DENIED;
    // A Length beyond MaximumLength, or a non-zero Length with no buffer, is refused before any
    // byte is read.
    if (packageName->Length > packageName->MaximumLength || (packageName->Length > 0 && !packageName->Buffer))
        return STATUS_ACCESS_DENIED;
    const NTSTATUS injected = InjectedLsaLookupStatus();
    if (!NT_SUCCESS(injected)) return injected;
    for (const PackageRow& row : kPackages) {
        // Only Length bytes are compared. "Kerberos" with Length 8 gives id 2, but Length 9 (a
        // terminator counted) or "kerberos" finds nothing.
        if (std::strlen(row.name) == packageName->Length &&
            std::memcmp(row.name, packageName->Buffer, packageName->Length) == 0) {
            *authenticationPackage = row.id;
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NO_SUCH_PACKAGE;
}

NTSTATUS LsaDeregisterLogonProcess(HANDLE lsaHandle)
{
    auto* connection = static_cast<Connection*>(lsaHandle);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Erasing first means a second deregistration of the same handle finds it gone and returns
        // access denied rather than deleting it again.
        if (g_open.erase(connection) == 0) return STATUS_ACCESS_DENIED;
    }
    delete connection;
    return STATUS_SUCCESS;
}

int LsaOpenConnections()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(g_open.size());
}

}  // namespace CredUI
}  // namespace Platform
