/*
 * Implements the class factory behind DllGetClassObject: GetClassObject hands out a factory for
 * the provider's class only, and the factory creates BTProvider objects and adjusts the library's
 * object count.
 */
#include "credprov/class_factory.h"

#include <new>

#include "credprov/logtile_ids.h"
#include "credprov/object_counter.h"
#include "credprov/provider.h"
#include "credprov/query_interface.h"

namespace Corvane {
namespace Logtile {

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    return QueryOwnInterface(static_cast<IClassFactory*>(this), IID_IClassFactory, riid, ppv);
}

ULONG CClassFactory::AddRef() { return ++m_refs; }

ULONG CClassFactory::Release()
{
    const ULONG left = --m_refs;
    // `left` is returned rather than m_refs because the object is gone once the count reaches
    // zero.
    if (left == 0) delete this;
    return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    // Aggregation is refused before anything is allocated.
    if (outer) return CLASS_E_NOAGGREGATION;
    BTProvider* provider = new (std::nothrow) BTProvider;
    if (!provider) return E_OUTOFMEMORY;
    const HRESULT hr = provider->QueryInterface(riid, ppv);
    provider->Release();
    return hr;
}

HRESULT CClassFactory::LockServer(BOOL lock)
{
    if (lock)
        IncrementObjectCount();
    else
        DecrementObjectCount();
    return S_OK;
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (rclsid != CLSID_Logtile) return CLASS_E_CLASSNOTAVAILABLE;
    CClassFactory* factory = new (std::nothrow) CClassFactory;
    if (!factory) return E_OUTOFMEMORY;
    // The factory starts with one reference (m_refs{1}); Release drops it, so the factory lives on
    // only through the reference QueryInterface gave the caller, or is freed when that failed.
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace Logtile
}  // namespace Corvane
