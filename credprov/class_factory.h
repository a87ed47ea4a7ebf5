// CClassFactory: makes the provider for the logon interface.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::Com;

class CClassFactory final : public IClassFactory {
public:
    CClassFactory() = default;
    CClassFactory(const CClassFactory&) = delete;
    CClassFactory& operator=(const CClassFactory&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IClassFactory: CreateInstance makes a BTProvider (no aggregation); LockServer counts in the
    // library's objects.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

private:
    ~CClassFactory() = default;

    std::atomic<ULONG> m_refs{1};
};

// The body of DllGetClassObject: a class factory seen as `riid` for the provider's class;
// CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

}  // namespace Logtile
}  // namespace Corvane
