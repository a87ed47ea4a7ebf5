/*
 * Defines the tile's seven field rows, in field-id order so that row i describes field i, and
 * copies a single row into a task-allocated descriptor for the logon interface. The caller owns a
 * copied descriptor and frees its label and the block with CoTaskMemFree.
 */
#include "credprov/field_table.h"

#include "platform/com/task_allocator.h"

namespace Corvane {
namespace Logtile {

const FieldRow kFieldTable[kFieldCount] = {
    // id                 type                label           display                          interactive    initial string
    {kFieldImage,       CPFT_TILE_IMAGE,    u"Image",       CPFS_DISPLAY_IN_BOTH,            CPFIS_NONE,    nullptr},
    {kFieldLargeText,   CPFT_LARGE_TEXT,    u"LargeText",   CPFS_DISPLAY_IN_BOTH,            CPFIS_NONE,    u"홍채인증 로그온"},
    {kFieldSmallText,   CPFT_SMALL_TEXT,    u"SmallText",   CPFS_DISPLAY_IN_DESELECTED_TILE, CPFIS_NONE,    u""},
    {kFieldUserId,      CPFT_EDIT_TEXT,     u"User ID",     CPFS_DISPLAY_IN_SELECTED_TILE,   CPFIS_NONE,    u""},
    {kFieldPassword,    CPFT_PASSWORD_TEXT, u"Password",    CPFS_DISPLAY_IN_SELECTED_TILE,   CPFIS_FOCUSED, u""},
    {kFieldSubmit,      CPFT_SUBMIT_BUTTON, u"Submit",      CPFS_DISPLAY_IN_SELECTED_TILE,   CPFIS_NONE,    u"Submit"},
    {kFieldCommandLink, CPFT_COMMAND_LINK,  u"CommandLink", CPFS_DISPLAY_IN_SELECTED_TILE,   CPFIS_NONE,    u"홍채인증 화면"},
};

HRESULT CopyFieldDescriptor(const FieldRow& row, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** out)
{
    *out = nullptr;
    // The descriptor is allocated with the task allocator because the logon interface frees it.
    auto* copy = static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(CoTaskMemAlloc(sizeof **out));
    if (!copy) return E_OUTOFMEMORY;
    copy->dwFieldID = row.id;
    copy->cpft = row.type;
    copy->guidFieldType = GUID_NULL;
    copy->pszLabel = nullptr;
    if (row.label) {
        const HRESULT hr = SHStrDupW(row.label, &copy->pszLabel);
        if (FAILED(hr)) {
            // When the label copy fails, the half-built block is freed, so *out stays null and
            // nothing is left allocated.
            CoTaskMemFree(copy);
            return hr;
        }
    }
    *out = copy;
    return S_OK;
}

}  // namespace Logtile
}  // namespace Corvane
