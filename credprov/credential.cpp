/*
 * Implements the tile, a reference-counted credential whose field states, descriptors and strings
 * are copied from the field table by Initialize, which must run before any field is read.
 * Selecting the tile or clicking its command link starts the owned BTInterface's logon thread.
 * That thread calls ReceiveLogon, which stores the user id and password under m_lock, sets the
 * auto-logon flag and notifies the provider's events, so the next SetSelected answers TRUE.
 * GetSerialization then copies both fields under the lock, protects the password and packs it with
 * the user id and the computer name as domain into a logon record. ReportResult on failure and
 * SetDeselected clear the password and the flag, so a later selection starts a new attempt.
 */
#include "credprov/credential.h"

#include <new>
#include <string>

#include "credprov/auth_program.h"
#include "credprov/last_error_result.h"
#include "credprov/logon_record.h"
#include "credprov/logtile_ids.h"
#include "credprov/negotiate_package.h"
#include "credprov/object_counter.h"
#include "credprov/password_protection.h"
#include "credprov/query_interface.h"
#include "credprov/secret_wipe.h"
#include "credprov/status_messages.h"
#include "credprov/tile_bitmap.h"
#include "credprov/tile_trace.h"
#include "credprov/utf8_decoding.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/computer_name.h"
#include "platform/credui/cred_protect.h"

namespace Corvane {
namespace Logtile {

namespace {

// The password field is measured within this many characters before it is cleared.
constexpr std::size_t kPasswordMeasureLimit = 128;
// GetComputerNameW's buffer: the longest computer name and its terminator.
constexpr DWORD kComputerNameBuffer = 16;

// Overwrites a terminated task string's characters and frees it.
void WipeAndFree(LPWSTR text)
{
    if (!text) return;
    // The byte count is the UTF-16 unit count times two, so the terminator itself is not
    // overwritten.
    WipeBytes(text, std::char_traits<char16_t>::length(text) * sizeof(WCHAR));
    CoTaskMemFree(text);
}

bool TerminatedWithin(LPCWSTR text, std::size_t limit)
{
    // Checks only the first `limit` units: with 128, a 127-character password has its terminator
    // at index 127 and passes, while a 128-character one fails.
    for (std::size_t i = 0; i < limit; ++i)
        if (text[i] == u'\0') return true;
    return false;
}

// The password to submit: "" for an empty one, an already protected one unchanged, any other one
// protected. A new task string in *out.
HRESULT ChoosePassword(const std::u16string& password, LPWSTR* out)
{
    if (password.empty()) return SHStrDupW(u"", out);
    CRED_PROTECTION_TYPE type = CredUnprotected;
    // A password the logon thread stored already protected is passed on as it is, so it is never
    // protected twice.
    if (CredIsProtectedW(password.c_str(), &type) && type != CredUnprotected) return SHStrDupW(password.c_str(), out);
    return ProtectPassword(password.c_str(), out);
}

// Steps 3 to 6 of the serialisation: the unpacked record, the packed block, the package and the
// provider. A block already packed is freed again when a later step fails.
HRESULT Serialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, LPCWSTR domain, LPCWSTR user, LPCWSTR password,
                  CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                  CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization)
{
    // The record points at the caller's strings without copying them, so they must outlive
    // PackUnlockLogon, which copies their characters into the block.
    KERB_INTERACTIVE_UNLOCK_LOGON logon{};
    HRESULT hr = InitUnicodeString(domain, &logon.Logon.LogonDomainName);
    if (SUCCEEDED(hr)) hr = InitUnicodeString(user, &logon.Logon.UserName);
    if (SUCCEEDED(hr)) hr = InitUnicodeString(password, &logon.Logon.Password);
    if (FAILED(hr)) return hr;
    // Only the logon and unlock scenarios are packed; any other fails here, before a block is
    // allocated, so nothing needs freeing.
    switch (scenario) {
    case CPUS_LOGON: logon.Logon.MessageType = KerbInteractiveLogon; break;
    case CPUS_UNLOCK_WORKSTATION: logon.Logon.MessageType = KerbWorkstationUnlockLogon; break;
    default: return E_FAIL;
    }

    hr = PackUnlockLogon(logon, &serialization->rgbSerialization, &serialization->cbSerialization);
    if (FAILED(hr)) return hr;
    hr = LookupNegotiatePackage(&serialization->ulAuthenticationPackage);
    if (FAILED(hr)) {
        // The packed block holds the password characters, so it is overwritten before it is freed
        // and the output is reset to null and zero.
        WipeBytes(serialization->rgbSerialization, serialization->cbSerialization);
        CoTaskMemFree(serialization->rgbSerialization);
        serialization->rgbSerialization = nullptr;
        serialization->cbSerialization = 0;
        return hr;
    }
    serialization->clsidCredentialProvider = CLSID_Logtile;
    *response = CPGSR_RETURN_CREDENTIAL_FINISHED;
    return S_OK;
}

}  // namespace

// The reference count starts at 1, and the logon interface object gets a back pointer to this
// tile.
BTCredential::BTCredential() : m_logon(std::make_unique<BTInterface>(this)) { IncrementObjectCount(); }

BTCredential::~BTCredential()
{
    // Waits for the logon thread. This may run on that thread itself when its Release is the last
    // one; Stop then skips the join because the thread is current.
    m_logon->Stop(true);
    for (DWORD i = 0; i < kFieldCount; ++i) {
        WipeAndFree(m_strings[i]);
        CoTaskMemFree(m_descriptors[i].pszLabel);
    }
    if (m_credentialEvents) m_credentialEvents->Release();
    DecrementObjectCount();
}

HRESULT BTCredential::Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario)
{
    m_scenario = scenario;
    // Row i is used as field i, which holds because the table lists ids 0 to 6 in order.
    for (DWORD i = 0; i < kFieldCount; ++i) {
        const FieldRow& row = kFieldTable[i];
        m_states[i] = {row.display, row.interactive};
        m_descriptors[i] = {row.id, row.type, nullptr, GUID_NULL};
        const HRESULT hr = SHStrDupW(row.label, &m_descriptors[i].pszLabel);
        if (FAILED(hr)) return hr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Starts at field 1 because the image field's initial string is null and it keeps no string.
    for (DWORD i = kFieldLargeText; i < kFieldCount; ++i) {
        const HRESULT hr = SHStrDupW(kFieldTable[i].initialString, &m_strings[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT BTCredential::QueryInterface(REFIID riid, void** ppv)
{
    return QueryOwnInterface(static_cast<ICredentialProviderCredential*>(this), IID_ICredentialProviderCredential, riid, ppv);
}

ULONG BTCredential::AddRef() { return ++m_refs; }

ULONG BTCredential::Release()
{
    // The decrement is atomic, so only the Release that reaches 0 deletes; the destructor is
    // private, so this is the only way the tile is destroyed.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT BTCredential::Advise(ICredentialProviderCredentialEvents* events)
{
    ReplaceCredentialEvents(events);
    return S_OK;
}

HRESULT BTCredential::UnAdvise()
{
    // The program is closed before the thread is stopped and joined, so a thread blocked on the
    // program's output can finish.
    CloseAuthProgram(m_logon->Program().path);
    m_logon->Stop(true);
    ReplaceCredentialEvents(nullptr);
    return S_OK;
}

BOOL BTCredential::StartLogonUnlessDone()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A stored report means the fields are filled; TRUE tells the logon interface to serialise
        // them at once, and no new logon thread is started.
        if (m_autoLogon) return TRUE;
    }
    // Refused (and harmless) while a logon thread runs; kept for one that winds down.
    m_logon->StartLogonThread();
    return FALSE;
}

HRESULT BTCredential::SetSelected(BOOL* autoLogon)
{
    if (!autoLogon) return E_INVALIDARG;
    *autoLogon = StartLogonUnlessDone();
    return S_OK;
}

HRESULT BTCredential::SetDeselected()
{
    CloseAuthProgram(m_logon->Program().path);
    // Only requests the stop without waiting; the reading loop notices it within one poll of its
    // pipe.
    m_logon->Stop(false);

    HRESULT hr = S_OK;
    bool cleared = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Clearing the flag makes the next selection start a new logon instead of reusing an
        // earlier report.
        m_autoLogon = FALSE;
        if (m_strings[kFieldPassword]) {
            // The password is wiped whatever its length; a long one still answers E_INVALIDARG.
            const bool measured = TerminatedWithin(m_strings[kFieldPassword], kPasswordMeasureLimit);
            LPWSTR empty = nullptr;
            const HRESULT copy = SHStrDupW(u"", &empty);
            ReplaceFieldStringLocked(kFieldPassword, empty);
            hr = measured ? copy : E_INVALIDARG;
            cleared = true;
        }
    }
    // Called after the guard is released, because CredentialEventsRef takes m_lock again and the
    // mutex is not recursive.
    if (cleared) ShowPasswordCleared();
    return hr;
}

HRESULT BTCredential::GetFieldState(DWORD fieldId, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive)
{
    // No lock is taken: the states are written only by Initialize.
    if (fieldId >= kFieldCount || !state || !interactive) return E_INVALIDARG;
    *state = m_states[fieldId].display;
    *interactive = m_states[fieldId].interactive;
    return S_OK;
}

HRESULT BTCredential::GetStringValue(DWORD fieldId, LPWSTR* value)
{
    if (fieldId >= kFieldCount || !value) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    return SHStrDupW(m_strings[fieldId], value);  // field 0 has no string: E_INVALIDARG
}

HRESULT BTCredential::GetBitmapValue(DWORD fieldId, HBITMAP* bitmap)
{
    // Only the image field has a bitmap, and a new one is drawn on each call.
    if (fieldId != kFieldImage || !bitmap) return E_INVALIDARG;
    *bitmap = LoadTileBitmap();
    return *bitmap ? S_OK : HresultFromLastError();
}

HRESULT BTCredential::GetCheckboxValue(DWORD, BOOL*, LPWSTR*) { return E_INVALIDARG; }

HRESULT BTCredential::GetSubmitButtonValue(DWORD fieldId, DWORD* adjacentTo)
{
    if (fieldId != kFieldSubmit || !adjacentTo) return E_INVALIDARG;
    *adjacentTo = kFieldPassword;
    return S_OK;
}

HRESULT BTCredential::GetComboBoxValueCount(DWORD, DWORD*, DWORD*) { return E_INVALIDARG; }

HRESULT BTCredential::GetComboBoxValueAt(DWORD, DWORD, LPWSTR*) { return E_INVALIDARG; }

HRESULT BTCredential::SetStringValue(DWORD fieldId, LPCWSTR value)
{
    // Only the user id (edit text) and password fields accept typed text.
    if (fieldId >= kFieldCount ||
        (m_descriptors[fieldId].cpft != CPFT_EDIT_TEXT && m_descriptors[fieldId].cpft != CPFT_PASSWORD_TEXT))
        return E_INVALIDARG;
    LPWSTR copy = nullptr;
    const HRESULT hr = SHStrDupW(value, &copy);
    // The copy is made before the lock is taken; the field is replaced even when the copy failed,
    // and that copy's result is returned.
    std::lock_guard<std::mutex> guard(m_lock);
    ReplaceFieldStringLocked(fieldId, copy);
    return hr;
}

HRESULT BTCredential::SetCheckboxValue(DWORD, BOOL) { return E_INVALIDARG; }

HRESULT BTCredential::SetComboBoxSelectedValue(DWORD, DWORD) { return E_INVALIDARG; }

HRESULT BTCredential::CommandLinkClicked(DWORD fieldId)
{
    if (fieldId >= kFieldCount || m_descriptors[fieldId].cpft != CPFT_COMMAND_LINK) return E_INVALIDARG;
    // Its auto-logon answer is not used here: a click only starts the logon thread when no report
    // is held.
    StartLogonUnlessDone();
    return S_OK;
}

HRESULT BTCredential::GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                                       CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization,
                                       LPWSTR* /*statusText*/, CREDENTIAL_PROVIDER_STATUS_ICON* /*statusIcon*/)
{
    if (!response || !serialization) return E_INVALIDARG;

    WCHAR computerName[kComputerNameBuffer];
    DWORD size = kComputerNameBuffer;
    // A computer name longer than the buffer makes the call fail, and that error is returned.
    if (!GetComputerNameW(computerName, &size)) return HresultFromLastError();

    std::u16string user, password;
    bool haveUser = false;
    LPWSTR submitted = nullptr;
    HRESULT hr = S_OK;
    try {
        // Copies taken under the lock: the logon thread may replace the fields meanwhile.
        std::lock_guard<std::mutex> guard(m_lock);
        // A null user id differs from an empty one: null makes InitUnicodeString answer
        // E_INVALIDARG, so nothing is serialised.
        haveUser = m_strings[kFieldUserId] != nullptr;
        if (haveUser) user = m_strings[kFieldUserId];
        if (m_strings[kFieldPassword]) password = m_strings[kFieldPassword];
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // The protected copy in `submitted` is all that is used from here on, so the plain copy is
    // wiped right after.
    if (SUCCEEDED(hr)) hr = ChoosePassword(password, &submitted);
    WipeString(password);
    if (SUCCEEDED(hr))
        hr = Serialize(m_scenario, computerName, haveUser ? user.c_str() : nullptr, submitted, response, serialization);
    // The packed block holds its own copy of the characters, so the protected password is wiped
    // and freed on every path.
    WipeAndFree(submitted);
    return hr;
}

HRESULT BTCredential::ReportResult(NTSTATUS status, NTSTATUS substatus, LPWSTR* statusText,
                                   CREDENTIAL_PROVIDER_STATUS_ICON* statusIcon)
{
    if (statusText) *statusText = nullptr;
    if (statusIcon) *statusIcon = CPSI_NONE;
    // The icon is set only when the message copy succeeded, so the caller never gets an icon
    // without its text.
    if (const StatusMessageRow* row = FindStatusMessage(status, substatus); row && statusText) {
        if (SUCCEEDED(SHStrDupW(row->message, statusText)) && statusIcon) *statusIcon = row->icon;
    }
    // A non-negative NTSTATUS is success, and the fields are kept.
    if (status >= 0) return S_OK;

    // A failed logon: the password is cleared here and on screen, and the next selection starts
    // a new attempt.
    LPWSTR empty = nullptr;
    SHStrDupW(u"", &empty);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ReplaceFieldStringLocked(kFieldPassword, empty);
        m_autoLogon = FALSE;
    }
    ShowPasswordCleared();
    // The failure is answered with E_INVALIDARG after the message and icon have been filled in.
    return E_INVALIDARG;
}

void BTCredential::SetProviderEvents(ICredentialProviderEvents* events, UINT_PTR adviseContext)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Written under the lock because ReceiveLogon reads both values on the logon thread.
    m_providerEvents = events;
    m_adviseContext = adviseContext;
}

bool BTCredential::ReceiveLogon(std::string_view userId, std::string_view password)
{
    // No id is no match: such a report must never log anyone on.
    if (userId.empty()) {
        TileTrace("logon: a report with an empty user id was dropped\n");
        return false;
    }
    ICredentialProviderEvents* events = nullptr;
    UINT_PTR context = 0;
    try {
        std::u16string wideUser, widePassword;
        // Both must decode; the password is not decoded once the user id fails.
        const bool decoded = DecodeUtf8(userId, &wideUser) && DecodeUtf8(password, &widePassword);
        LPWSTR userCopy = nullptr, passwordCopy = nullptr;
        if (decoded) {
            SHStrDupW(wideUser.c_str(), &userCopy);
            SHStrDupW(widePassword.c_str(), &passwordCopy);
        }
        // The wide copies are wiped on every path, including when decoding failed part way.
        WipeString(wideUser);
        WipeString(widePassword);
        if (!decoded) {
            TileTrace("logon: a report whose user id or password is not UTF-8 was dropped\n");
            return false;
        }
        // Fields and flag change together, and the flag is set before the logon interface hears
        // of the change, so its next SetSelected already answers auto-logon.
        std::lock_guard<std::mutex> guard(m_lock);
        ReplaceFieldStringLocked(kFieldUserId, userCopy);
        ReplaceFieldStringLocked(kFieldPassword, passwordCopy);
        m_autoLogon = TRUE;
        events = m_providerEvents;
        context = m_adviseContext;
        // A count is added while the lock is held, so the events stay valid when SetProviderEvents
        // clears them after the lock is released.
        if (events) events->AddRef();
    } catch (const std::bad_alloc&) {
        TileTrace("logon: a report was dropped for want of memory\n");
        return false;  // the fields stay as they were
    }
    // CredentialsChanged is called outside m_lock, with the advise context read together with the
    // events.
    if (events) {
        events->CredentialsChanged(context);
        events->Release();
    }
    return true;
}

bool BTCredential::AutoLogonSet() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_autoLogon != FALSE;
}

void BTCredential::StopLogon() { m_logon->Stop(true); }

void BTCredential::ReplaceFieldStringLocked(DWORD id, LPWSTR text)
{
    // The caller holds m_lock; the old string is overwritten to its terminator before it is freed.
    WipeAndFree(m_strings[id]);
    m_strings[id] = text;
}

void BTCredential::ReplaceCredentialEvents(ICredentialProviderCredentialEvents* events)
{
    // The new events are counted before they are stored, and the old ones are released after the
    // lock is dropped, so no release runs under m_lock.
    if (events) events->AddRef();
    ICredentialProviderCredentialEvents* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = m_credentialEvents;
        m_credentialEvents = events;
    }
    if (old) old->Release();
}

ICredentialProviderCredentialEvents* BTCredential::CredentialEventsRef()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The count is added under the lock, so a concurrent ReplaceCredentialEvents cannot release
    // the events between the read and their use.
    if (m_credentialEvents) m_credentialEvents->AddRef();
    return m_credentialEvents;
}

void BTCredential::ShowPasswordCleared()
{
    if (ICredentialProviderCredentialEvents* events = CredentialEventsRef()) {
        // The on-screen password field is set to empty to match the cleared string.
        events->SetFieldString(this, kFieldPassword, u"");
        events->Release();
    }
}

}  // namespace Logtile
}  // namespace Corvane
