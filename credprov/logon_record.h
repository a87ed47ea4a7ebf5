// The logon record the tile submits: counted strings over the tile's texts, and the record packed
// into one task block with offsets in place of pointers.
#pragma once

#include "platform/credui/kerberos_logon.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::Com;
using namespace Platform::CredUI;

// Points *out at `text` (not copied): length = maximum length = 2 x its characters.
// E_INVALIDARG for a null text or one with no terminator within 65,535 characters;
// HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) for 32,768 characters or more.
HRESULT InitUnicodeString(LPCWSTR text, UNICODE_STRING* out);

// Packs `logon` into one task block of 64 bytes + the three strings' byte lengths: the 64-byte
// header (message type, the three counted strings with their offsets from the block's start, a zero
// logon id; padding zero), then the domain, user-name and password characters as UTF-16LE without
// terminators. Sets *packed and *size; E_OUTOFMEMORY (and null) when the block cannot be allocated.
HRESULT PackUnlockLogon(const KERB_INTERACTIVE_UNLOCK_LOGON& logon, BYTE** packed, DWORD* size);

}  // namespace Logtile
}  // namespace Corvane
