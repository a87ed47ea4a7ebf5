/*
 * Looks the Negotiate package's id up through an untrusted connection to the security authority,
 * which is closed again whatever the lookup gives.
 */
#include "credprov/negotiate_package.h"

#include "platform/credui/lsa.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::Com;
using namespace Platform::CredUI;

HRESULT LookupNegotiatePackage(ULONG* package)
{
    HANDLE lsa = nullptr;
    HRESULT hr = HRESULT_FROM_NT(LsaConnectUntrusted(&lsa));
    if (FAILED(hr)) return hr;

    char name[] = "Negotiate";
    // Length leaves the terminator out and the maximum counts it: 9 and 10 for this name.
    const LSA_STRING packageName{static_cast<USHORT>(sizeof name - 1), static_cast<USHORT>(sizeof name), name};
    ULONG id = 0;
    hr = HRESULT_FROM_NT(LsaLookupAuthenticationPackage(lsa, &packageName, &id));
    if (SUCCEEDED(hr)) *package = id;
    LsaDeregisterLogonProcess(lsa);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace Logtile
}  // namespace Corvane
