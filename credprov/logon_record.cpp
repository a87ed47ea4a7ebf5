/*
 * Builds counted strings that point at the tile's texts and packs the logon record into a single
 * task block: a 64-byte header, then the three strings' characters. For example, a domain of 3
 * characters, a user of 2 and a password of 4 give 64 + 6 + 4 + 8 = 82 bytes. The domain is at
 * offset 64, the user at 70 and the password at 74, while the header holds their lengths at bytes
 * 8, 24 and 40.
 */
#include "credprov/logon_record.h"

#include <cstring>

#include "platform/com/task_allocator.h"

namespace Corvane {
namespace Logtile {

namespace {

constexpr std::size_t kMeasureLimit = 65535;   // characters searched for the terminator
// 32,767 characters make 65,534 bytes, the largest even length a 16-bit field holds.
constexpr std::size_t kLongestText = 32767;    // 2 x characters must fit 16 bits
constexpr std::size_t kHeaderBytes = 64;

// Little-endian stores at fixed offsets: the record is a format, not this compiler's layout.
void Put16(BYTE* at, std::uint16_t v)
{
    at[0] = static_cast<BYTE>(v);
    at[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

void Put64(BYTE* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

// Writes one counted string's header at `header` and its characters at `offset`; returns the
// offset after them.
std::size_t PutString(BYTE* block, std::size_t header, std::size_t offset, const UNICODE_STRING& text)
{
    Put16(block + header, text.Length);
    Put16(block + header + 2, text.Length);
    // The 64-bit offset is counted from the block's start, so the block is position-independent.
    Put64(block + header + 8, offset);
    const std::size_t units = text.Length / 2;
    for (std::size_t i = 0; i < units; ++i) Put16(block + offset + 2 * i, text.Buffer[i]);
    return offset + text.Length;
}

}  // namespace

HRESULT InitUnicodeString(LPCWSTR text, UNICODE_STRING* out)
{
    if (!text || !out) return E_INVALIDARG;
    std::size_t units = 0;
    while (units < kMeasureLimit && text[units] != u'\0') ++units;
    // Reaching the limit means no terminator was found within 65,535 units, which is answered as
    // an invalid argument rather than an overflow.
    if (units == kMeasureLimit) return E_INVALIDARG;
    if (units > kLongestText) return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    out->Length = static_cast<USHORT>(units * 2);
    out->MaximumLength = out->Length;
    out->Buffer = const_cast<LPWSTR>(text);
    return S_OK;
}

HRESULT PackUnlockLogon(const KERB_INTERACTIVE_UNLOCK_LOGON& logon, BYTE** packed, DWORD* size)
{
    *packed = nullptr;
    *size = 0;
    const KERB_INTERACTIVE_LOGON& in = logon.Logon;
    const std::size_t total = kHeaderBytes + in.LogonDomainName.Length + in.UserName.Length + in.Password.Length;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!block) return E_OUTOFMEMORY;
    // Only the header is zeroed: padding and the zero logon id come from it, and every string byte
    // after it is written.
    std::memset(block, 0, kHeaderBytes);

    Put32(block + 0, static_cast<std::uint32_t>(in.MessageType));
    std::size_t offset = kHeaderBytes;
    offset = PutString(block, 8, offset, in.LogonDomainName);
    offset = PutString(block, 24, offset, in.UserName);
    PutString(block, 40, offset, in.Password);
    Put32(block + 56, logon.LogonId.LowPart);
    Put32(block + 60, static_cast<std::uint32_t>(logon.LogonId.HighPart));

    *packed = block;
    *size = static_cast<DWORD>(total);
    return S_OK;
}

}  // namespace Logtile
}  // namespace Corvane
