// The tile's seven fields: ids, types, labels, states and initial strings, and the copy of a row
// that the logon interface receives as a field descriptor.
#pragma once

#include "platform/credui/credential_provider.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::CredUI;

enum FieldId : DWORD {
    kFieldImage = 0,
    kFieldLargeText = 1,
    kFieldSmallText = 2,
    kFieldUserId = 3,
    kFieldPassword = 4,
    kFieldSubmit = 5,
    kFieldCommandLink = 6,
};
constexpr DWORD kFieldCount = 7;

struct FieldRow {
    DWORD id;
    CREDENTIAL_PROVIDER_FIELD_TYPE type;
    const char16_t* label;
    CREDENTIAL_PROVIDER_FIELD_STATE display;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive;
    const char16_t* initialString;  // null: the field has no string
};

extern const FieldRow kFieldTable[kFieldCount];

// Copies `row` into one task block: id, type, a task-allocated copy of the label (null stays null)
// and the field-type GUID (GUID_NULL). On failure everything is freed, *out is null and the result
// is E_OUTOFMEMORY or the label copy's failure.
HRESULT CopyFieldDescriptor(const FieldRow& row, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** out);

}  // namespace Logtile
}  // namespace Corvane
