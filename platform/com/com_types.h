// The basic types of the component object model as the logon tile and its host use them: integer
// widths, GUIDs, result codes (HRESULT) and NT status values, with the conversions between them.
#pragma once

#include <cstdint>

namespace Platform {
namespace Com {

using BYTE = std::uint8_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;  // 32 bits, as on the platform the interfaces come from
using LONG = std::int32_t;
using BOOL = std::int32_t;
using UINT_PTR = std::uintptr_t;
using HRESULT = std::int32_t;
using NTSTATUS = std::int32_t;
using WCHAR = char16_t;  // UTF-16 code unit; wchar_t is 32-bit here
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// A globally unique identifier in its in-memory layout.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Result codes: bit 31 set means failure.
constexpr HRESULT MakeResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// System error codes (the last error of a failed call).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr DWORD ERROR_ENCRYPTION_FAILED = 6000;

// A system error code as a result: values of 0 or below pass unchanged, others become 0x8007xxxx.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    const auto value = static_cast<HRESULT>(error);
    return value <= 0 ? value : MakeResult(0x80070000u | (error & 0xFFFFu));
}

// An NT status as a result: bit 28 (the facility flag for NT codes) is set.
constexpr HRESULT HRESULT_FROM_NT(NTSTATUS status)
{
    return static_cast<HRESULT>(static_cast<std::uint32_t>(status) | 0x10000000u);
}

// NT status values the logon road reports.
constexpr NTSTATUS MakeStatus(std::uint32_t bits) { return static_cast<NTSTATUS>(bits); }
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_NO_MEMORY = MakeStatus(0xC0000017u);
constexpr NTSTATUS STATUS_ACCESS_DENIED = MakeStatus(0xC0000022u);
constexpr NTSTATUS STATUS_LOGON_FAILURE = MakeStatus(0xC000006Du);
constexpr NTSTATUS STATUS_ACCOUNT_RESTRICTION = MakeStatus(0xC000006Eu);
constexpr NTSTATUS STATUS_ACCOUNT_DISABLED = MakeStatus(0xC0000072u);
constexpr NTSTATUS STATUS_NO_SUCH_PACKAGE = MakeStatus(0xC00000FEu);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

}  // namespace Com
}  // namespace Platform
