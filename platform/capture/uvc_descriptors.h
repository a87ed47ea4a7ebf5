// Reading the units and terminals of a USB Video Class camera from its raw USB descriptors
// (the "descriptors" file the kernel offers in sysfs for each USB device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/capture/guid.h"

namespace Platform {
namespace Capture {

// VideoControl interface descriptor subtypes.
constexpr std::uint8_t kUvcInputTerminal = 0x02;
constexpr std::uint8_t kUvcOutputTerminal = 0x03;
constexpr std::uint8_t kUvcSelectorUnit = 0x04;
constexpr std::uint8_t kUvcProcessingUnit = 0x05;
constexpr std::uint8_t kUvcExtensionUnit = 0x06;
constexpr std::uint8_t kUvcEncodingUnit = 0x07;

struct UvcUnit {
    std::uint8_t id = 0;       // bUnitID or bTerminalID
    std::uint8_t subtype = 0;  // one of the kUvc... subtypes
    Guid extensionCode;        // extension units only: guidExtensionCode
    std::uint8_t numControls = 0;
};

// The units and terminals of the VideoControl interface `interfaceNumber` (any VideoControl
// interface when negative), in descriptor order. Malformed input is never read past its end:
// parsing stops at the first descriptor that is too short or runs past `length`.
std::vector<UvcUnit> ParseVideoControlUnits(const std::uint8_t* data, std::size_t length, int interfaceNumber);

}  // namespace Capture
}  // namespace Platform
