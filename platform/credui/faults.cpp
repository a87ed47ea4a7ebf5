#include "platform/credui/faults.h"

#include <mutex>

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

namespace {

std::mutex g_lock;
CredUiFaults g_faults;

}  // namespace

void SetCredUiFaults(const CredUiFaults& faults)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_faults = faults;
}

std::optional<DWORD> InjectedComputerNameError()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_faults.computerNameError;
}

std::optional<std::string> InjectedHostName()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_faults.hostName;
}

std::optional<DWORD> TakeInjectedProtectError()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The count only moves toward zero: with 2, the first call drops it to 1 and passes, the
    // second drops it to 0 and gets protectError, and later calls pass.
    if (g_faults.protectFailingCall <= 0) return std::nullopt;
    if (--g_faults.protectFailingCall > 0) return std::nullopt;
    return g_faults.protectError;
}

NTSTATUS InjectedLsaConnectStatus()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_faults.lsaConnectStatus;
}

NTSTATUS InjectedLsaLookupStatus()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_faults.lsaLookupStatus;
}

}  // namespace CredUI
}  // namespace Platform
