// The credential-provider interfaces of the logon interface, with their slot order, and the enums
// and records that cross them: usage scenarios, field types and states, the serialisation record.
#pragma once

#include "platform/com/com_types.h"
#include "platform/com/unknown.h"
#include "platform/credui/bitmap.h"

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

enum CREDENTIAL_PROVIDER_USAGE_SCENARIO : std::int32_t {
    CPUS_INVALID = 0,
    CPUS_LOGON = 1,
    CPUS_UNLOCK_WORKSTATION = 2,
    CPUS_CHANGE_PASSWORD = 3,
    CPUS_CREDUI = 4,
    CPUS_PLAP = 5,
};

enum CREDENTIAL_PROVIDER_FIELD_TYPE : std::int32_t {
    CPFT_INVALID = 0,
    CPFT_LARGE_TEXT = 1,
    CPFT_SMALL_TEXT = 2,
    CPFT_COMMAND_LINK = 3,
    CPFT_EDIT_TEXT = 4,
    CPFT_PASSWORD_TEXT = 5,
    CPFT_TILE_IMAGE = 6,
    CPFT_CHECKBOX = 7,
    CPFT_COMBOBOX = 8,
    CPFT_SUBMIT_BUTTON = 9,
};

enum CREDENTIAL_PROVIDER_FIELD_STATE : std::int32_t {
    CPFS_HIDDEN = 0,
    CPFS_DISPLAY_IN_SELECTED_TILE = 1,
    CPFS_DISPLAY_IN_DESELECTED_TILE = 2,
    CPFS_DISPLAY_IN_BOTH = 3,
};

enum CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE : std::int32_t {
    CPFIS_NONE = 0,
    CPFIS_READONLY = 1,
    CPFIS_DISABLED = 2,
    CPFIS_FOCUSED = 3,
};

enum CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE : std::int32_t {
    CPGSR_NO_CREDENTIAL_NOT_FINISHED = 0,
    CPGSR_NO_CREDENTIAL_FINISHED = 1,
    CPGSR_RETURN_CREDENTIAL_FINISHED = 2,
    CPGSR_RETURN_NO_CREDENTIAL_FINISHED = 3,
};

enum CREDENTIAL_PROVIDER_STATUS_ICON : std::int32_t {
    CPSI_NONE = 0,
    CPSI_ERROR = 1,
    CPSI_WARNING = 2,
    CPSI_SUCCESS = 3,
};

// One field of a tile as the provider describes it (the label is a task-allocated string).
struct CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR {
    DWORD dwFieldID;
    CREDENTIAL_PROVIDER_FIELD_TYPE cpft;
    LPWSTR pszLabel;
    GUID guidFieldType;
};

// The credentials a tile hands to the logon interface: an authentication package, the provider's
// class and a task-allocated block of cbSerialization bytes.
struct CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION {
    ULONG ulAuthenticationPackage;
    CLSID clsidCredentialProvider;
    ULONG cbSerialization;
    BYTE* rgbSerialization;
};

constexpr IID IID_ICredentialProvider = {
    0xD27C3481, 0x5A1C, 0x45B2, {0x8A, 0xAA, 0xC2, 0x0E, 0xBB, 0xE8, 0x22, 0x9E}};
constexpr IID IID_ICredentialProviderCredential = {
    0x63913A93, 0x40C1, 0x481A, {0x81, 0x8D, 0x40, 0x72, 0xFF, 0x8C, 0x70, 0xCC}};
constexpr IID IID_ICredentialProviderEvents = {
    0x34201E5A, 0xA787, 0x41A3, {0xA5, 0xA4, 0xBD, 0x6D, 0xCF, 0x2A, 0x85, 0x4E}};
constexpr IID IID_ICredentialProviderCredentialEvents = {
    0xFA6FA76B, 0x66B7, 0x4B11, {0x95, 0xF1, 0x86, 0x17, 0x11, 0x18, 0xE8, 0x16}};

// Implemented by the logon interface: a provider calls it when its credentials changed, and the
// logon interface enumerates the provider's tiles again. May be called from any thread.
class ICredentialProviderEvents : public IUnknown {
public:
    virtual HRESULT CredentialsChanged(UINT_PTR adviseContext) = 0;

protected:
    ~ICredentialProviderEvents() = default;
};

class ICredentialProviderCredential;

// Implemented by the logon interface for one tile. Only the operation the tile calls is declared.
class ICredentialProviderCredentialEvents : public IUnknown {
public:
    // Shows `text` in field `fieldId` of `credential`'s tile.
    virtual HRESULT SetFieldString(ICredentialProviderCredential* credential, DWORD fieldId, LPCWSTR text) = 0;

protected:
    ~ICredentialProviderCredentialEvents() = default;
};

// A provider: the logon interface makes one per usage, asks for its fields and its tiles.
class ICredentialProvider : public IUnknown {
public:
    virtual HRESULT SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags) = 0;
    virtual HRESULT SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization) = 0;
    virtual HRESULT Advise(ICredentialProviderEvents* events, UINT_PTR adviseContext) = 0;
    virtual HRESULT UnAdvise() = 0;
    virtual HRESULT GetFieldDescriptorCount(DWORD* count) = 0;
    virtual HRESULT GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) = 0;
    virtual HRESULT GetCredentialCount(DWORD* count, DWORD* defaultIndex, BOOL* autoLogonWithDefault) = 0;
    virtual HRESULT GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) = 0;

protected:
    ~ICredentialProvider() = default;
};

// One tile: its fields' states and values, selection, and the credentials it submits.
class ICredentialProviderCredential : public IUnknown {
public:
    virtual HRESULT Advise(ICredentialProviderCredentialEvents* events) = 0;
    virtual HRESULT UnAdvise() = 0;
    virtual HRESULT SetSelected(BOOL* autoLogon) = 0;
    virtual HRESULT SetDeselected() = 0;
    virtual HRESULT GetFieldState(DWORD fieldId, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                  CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive) = 0;
    virtual HRESULT GetStringValue(DWORD fieldId, LPWSTR* value) = 0;
    virtual HRESULT GetBitmapValue(DWORD fieldId, HBITMAP* bitmap) = 0;
    virtual HRESULT GetCheckboxValue(DWORD fieldId, BOOL* checked, LPWSTR* label) = 0;
    virtual HRESULT GetSubmitButtonValue(DWORD fieldId, DWORD* adjacentTo) = 0;
    virtual HRESULT GetComboBoxValueCount(DWORD fieldId, DWORD* count, DWORD* selected) = 0;
    virtual HRESULT GetComboBoxValueAt(DWORD fieldId, DWORD item, LPWSTR* value) = 0;
    virtual HRESULT SetStringValue(DWORD fieldId, LPCWSTR value) = 0;
    virtual HRESULT SetCheckboxValue(DWORD fieldId, BOOL checked) = 0;
    virtual HRESULT SetComboBoxSelectedValue(DWORD fieldId, DWORD selected) = 0;
    virtual HRESULT CommandLinkClicked(DWORD fieldId) = 0;
    virtual HRESULT GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                                     CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization,
                                     LPWSTR* statusText, CREDENTIAL_PROVIDER_STATUS_ICON* statusIcon) = 0;
    virtual HRESULT ReportResult(NTSTATUS status, NTSTATUS substatus, LPWSTR* statusText,
                                 CREDENTIAL_PROVIDER_STATUS_ICON* statusIcon) = 0;

protected:
    ~ICredentialProviderCredential() = default;
};

}  // namespace CredUI
}  // namespace Platform
