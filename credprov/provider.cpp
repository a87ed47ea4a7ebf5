/*
 * Implements the provider the logon interface talks to: it keeps one tile, remakes it on each
 * SetUsageScenario and forwards advised events to it. Its lifetime is an atomic reference count,
 * and the last Release deletes it, which stops the tile's logon and releases the tile and the
 * events. The library's object count rises in the constructor and falls in the destructor, so the
 * library stays loaded while a provider lives.
 */
#include "credprov/provider.h"

#include <new>

#include "credprov/object_counter.h"
#include "credprov/query_interface.h"

namespace Corvane {
namespace Logtile {

BTProvider::BTProvider() { IncrementObjectCount(); }

BTProvider::~BTProvider()
{
    DropCredential();
    if (m_events) m_events->Release();
    DecrementObjectCount();
}

void BTProvider::DropCredential()
{
    if (!m_credential) return;
    // The logon thread holds its own count of the tile; it is stopped here so that neither it nor
    // the program it started outlives the provider.
    m_credential->StopLogon();
    m_credential->Release();
    m_credential = nullptr;
}

HRESULT BTProvider::QueryInterface(REFIID riid, void** ppv)
{
    return QueryOwnInterface(static_cast<ICredentialProvider*>(this), IID_ICredentialProvider, riid, ppv);
}

ULONG BTProvider::AddRef() { return ++m_refs; }

ULONG BTProvider::Release()
{
    const ULONG left = --m_refs;
    // Deletes on the step that reaches 0; the value returned comes from the local, never from the
    // freed object.
    if (left == 0) delete this;
    return left;
}

HRESULT BTProvider::SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD /*flags*/)
{
    // The credential-dialog scenario is run as a logon; the range check then refuses the invalid
    // value and those at or past CPUS_PLAP.
    if (scenario == CPUS_CREDUI) scenario = CPUS_LOGON;
    if (scenario <= CPUS_INVALID || scenario >= CPUS_PLAP) return E_INVALIDARG;
    if (scenario == CPUS_CHANGE_PASSWORD) return E_NOTIMPL;

    m_scenario = scenario;
    // The old tile is stopped and released first, so a failing Initialize leaves the provider with
    // no tile.
    DropCredential();
    BTCredential* credential = nullptr;
    try {
        credential = new BTCredential;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = credential->Initialize(scenario);
    if (FAILED(hr)) {
        credential->Release();
        return hr;
    }
    m_credential = credential;
    // Events advised before this scenario reach the new tile too.
    if (m_events) m_credential->SetProviderEvents(m_events, m_adviseContext);
    return S_OK;
}

HRESULT BTProvider::SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*) { return E_NOTIMPL; }

HRESULT BTProvider::Advise(ICredentialProviderEvents* events, UINT_PTR adviseContext)
{
    // The new events are counted before the old ones are released, so advising the same object
    // twice never drops it to zero.
    if (events) events->AddRef();
    ICredentialProviderEvents* old = m_events;
    m_events = events;
    m_adviseContext = adviseContext;
    if (m_credential) m_credential->SetProviderEvents(events, adviseContext);
    if (old) old->Release();
    return S_OK;
}

HRESULT BTProvider::UnAdvise()
{
    // The tile's copy goes first, so the logon thread never reaches events being released.
    if (m_credential) m_credential->SetProviderEvents(nullptr, m_adviseContext);
    if (m_events) m_events->Release();
    m_events = nullptr;
    return S_OK;
}

HRESULT BTProvider::GetFieldDescriptorCount(DWORD* count)
{
    if (!count) return E_INVALIDARG;
    *count = kFieldCount;
    return S_OK;
}

HRESULT BTProvider::GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor)
{
    if (index >= kFieldCount || !descriptor) return E_INVALIDARG;
    return CopyFieldDescriptor(kFieldTable[index], descriptor);
}

HRESULT BTProvider::GetCredentialCount(DWORD* count, DWORD* defaultIndex, BOOL* autoLogonWithDefault)
{
    if (!count || !defaultIndex || !autoLogonWithDefault) return E_INVALIDARG;
    *count = 1;
    *defaultIndex = 0;
    *autoLogonWithDefault = FALSE;
    return S_OK;
}

HRESULT BTProvider::GetCredentialAt(DWORD index, ICredentialProviderCredential** credential)
{
    if (!credential) return E_INVALIDARG;
    *credential = nullptr;
    // Only tile 0 exists, matching GetCredentialCount; before a scenario is set there is none and
    // the call fails.
    if (index != 0 || !m_credential) return E_INVALIDARG;
    return m_credential->QueryInterface(IID_ICredentialProviderCredential, reinterpret_cast<void**>(credential));
}

}  // namespace Logtile
}  // namespace Corvane
