// BTCredential: the tile. It holds the seven fields' descriptors, states and strings, starts the
// logon thread when selected, takes the credentials the thread delivers, and packs them into the
// logon record when the logon interface asks for its serialisation.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "credprov/field_table.h"
#include "credprov/logon_thread.h"

namespace Corvane {
namespace Logtile {

struct FieldStatePair {
    CREDENTIAL_PROVIDER_FIELD_STATE display;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive;
};

class BTCredential final : public ICredentialProviderCredential {
public:
    // Count 1; adds one to the library's objects; makes the tile's logon interface object.
    BTCredential();
    BTCredential(const BTCredential&) = delete;
    BTCredential& operator=(const BTCredential&) = delete;

    // Stores the scenario (1 logon, 2 unlock), copies the field table's states and descriptors
    // (with its own label copies) and sets the initial strings. Returns the first failed copy's
    // result (E_OUTOFMEMORY), otherwise S_OK.
    HRESULT Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ICredentialProviderCredential
    HRESULT Advise(ICredentialProviderCredentialEvents* events) override;
    HRESULT UnAdvise() override;
    HRESULT SetSelected(BOOL* autoLogon) override;
    HRESULT SetDeselected() override;
    HRESULT GetFieldState(DWORD fieldId, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                          CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive) override;
    HRESULT GetStringValue(DWORD fieldId, LPWSTR* value) override;
    HRESULT GetBitmapValue(DWORD fieldId, HBITMAP* bitmap) override;
    HRESULT GetCheckboxValue(DWORD fieldId, BOOL* checked, LPWSTR* label) override;
    HRESULT GetSubmitButtonValue(DWORD fieldId, DWORD* adjacentTo) override;
    HRESULT GetComboBoxValueCount(DWORD fieldId, DWORD* count, DWORD* selected) override;
    HRESULT GetComboBoxValueAt(DWORD fieldId, DWORD item, LPWSTR* value) override;
    HRESULT SetStringValue(DWORD fieldId, LPCWSTR value) override;
    HRESULT SetCheckboxValue(DWORD fieldId, BOOL checked) override;
    HRESULT SetComboBoxSelectedValue(DWORD fieldId, DWORD selected) override;
    HRESULT CommandLinkClicked(DWORD fieldId) override;
    HRESULT GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                             CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization, LPWSTR* statusText,
                             CREDENTIAL_PROVIDER_STATUS_ICON* statusIcon) override;
    HRESULT ReportResult(NTSTATUS status, NTSTATUS substatus, LPWSTR* statusText,
                         CREDENTIAL_PROVIDER_STATUS_ICON* statusIcon) override;

    // The provider's events and advise context (not counted here; the provider holds them between
    // its Advise and UnAdvise and clears this copy before it lets them go). Null clears.
    void SetProviderEvents(ICredentialProviderEvents* events, UINT_PTR adviseContext);

    // On the logon thread: decodes the user id and the password from UTF-8, stores them in fields 3
    // and 4 and sets the auto-logon flag, all under the fields' lock, then tells the provider's events
    // that the credentials changed. Returns false, changing nothing and tracing why, for a report the
    // tile refuses: an empty user id, a field that is not UTF-8 (or no memory to copy them).
    bool ReceiveLogon(std::string_view userId, std::string_view password);

    // Whether a report was taken and the next selection logs on by itself (no new logon starts).
    bool AutoLogonSet() const;

    // Stops the logon thread and ends the program it started, waiting for both (bounded).
    void StopLogon();

    // The tile's logon thread state (tests point its program at a stand-in).
    BTInterface& LogonInterface() { return *m_logon; }

private:
    // Destroyed by the last Release only. Stops the logon (bounded), wipes the password and frees
    // every string.
    virtual ~BTCredential();

    // Frees field `id`'s string after overwriting its characters, and stores `text` (may be null).
    void ReplaceFieldStringLocked(DWORD id, LPWSTR text);
    // Starts the logon thread unless auto-logon is set; returns the auto-logon flag.
    BOOL StartLogonUnlessDone();
    // Holds `events` (one count added; null holds none) and lets the ones held before go.
    void ReplaceCredentialEvents(ICredentialProviderCredentialEvents* events);
    // The credential events with one count added (or null); the caller releases them.
    ICredentialProviderCredentialEvents* CredentialEventsRef();
    // Tells the logon interface, when it listens, that field 4 is now empty.
    void ShowPasswordCleared();

    std::atomic<ULONG> m_refs{1};
    CREDENTIAL_PROVIDER_USAGE_SCENARIO m_scenario = CPUS_INVALID;
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR m_descriptors[kFieldCount] = {};
    FieldStatePair m_states[kFieldCount] = {};

    // Guards the field strings, both events pointers and the auto-logon flag: the logon thread
    // writes them while the logon interface reads them.
    mutable std::mutex m_lock;
    LPWSTR m_strings[kFieldCount] = {};
    ICredentialProviderCredentialEvents* m_credentialEvents = nullptr;
    ICredentialProviderEvents* m_providerEvents = nullptr;
    UINT_PTR m_adviseContext = 0;
    BOOL m_autoLogon = FALSE;

    std::unique_ptr<BTInterface> m_logon;
};

}  // namespace Logtile
}  // namespace Corvane
