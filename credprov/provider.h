// BTProvider: the credential provider the logon interface makes through the class factory. It
// holds the usage scenario, the one tile and the logon interface's events.
#pragma once

#include <atomic>

#include "credprov/credential.h"

namespace Corvane {
namespace Logtile {

class BTProvider final : public ICredentialProvider {
public:
    // Count 1, adds one to the library's objects; no tile and no events yet.
    BTProvider();
    BTProvider(const BTProvider&) = delete;
    BTProvider& operator=(const BTProvider&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ICredentialProvider
    HRESULT SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags) override;
    HRESULT SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization) override;
    HRESULT Advise(ICredentialProviderEvents* events, UINT_PTR adviseContext) override;
    HRESULT UnAdvise() override;
    HRESULT GetFieldDescriptorCount(DWORD* count) override;
    HRESULT GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) override;
    HRESULT GetCredentialCount(DWORD* count, DWORD* defaultIndex, BOOL* autoLogonWithDefault) override;
    HRESULT GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) override;

private:
    // Destroyed by the last Release only: stops and releases the tile, releases the events.
    ~BTProvider();
    // Stops the tile's logon and releases it.
    void DropCredential();

    std::atomic<ULONG> m_refs{1};
    BTCredential* m_credential = nullptr;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO m_scenario = CPUS_INVALID;
    ICredentialProviderEvents* m_events = nullptr;
    UINT_PTR m_adviseContext = 0;
};

}  // namespace Logtile
}  // namespace Corvane
