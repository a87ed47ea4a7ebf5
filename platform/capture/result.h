// Result codes of the capture port: 0 is success, negative values are failures (the COM convention
// the camera drivers were written against).
#pragma once

#include <cstdint>

namespace Platform {
namespace Capture {

using HResult = std::int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFail = static_cast<HResult>(0x80004005u);
constexpr HResult kPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);
constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057u);
constexpr HResult kNotFound = static_cast<HResult>(0x80070490u);
constexpr HResult kDeviceNotConnected = static_cast<HResult>(0x8007048Fu);

// Failure code for a system error number (0x8007xxxx, never 0).
constexpr HResult ResultFromErrno(int error)
{
    return static_cast<HResult>(0x80070000u | (static_cast<std::uint32_t>(error == 0 ? 1 : error) & 0xFFFFu));
}

constexpr bool Succeeded(HResult r) { return r >= 0; }

}  // namespace Capture
}  // namespace Platform
