/*
 * Walks a raw USB descriptor blob one descriptor at a time; each descriptor starts with its length
 * byte and its type byte. An interface descriptor switches collection on only when it is a
 * VideoControl interface with the wanted number. Inside such an interface, class-specific
 * descriptors of a known unit or terminal subtype that meet that subtype's minimum length become
 * UvcUnit entries.
 */
#include "platform/capture/uvc_descriptors.h"

namespace Platform {
namespace Capture {

namespace {

constexpr std::uint8_t kDescriptorInterface = 0x04;
constexpr std::uint8_t kDescriptorClassInterface = 0x24;
constexpr std::uint8_t kClassVideo = 0x0E;
constexpr std::uint8_t kSubclassVideoControl = 0x01;

// Shortest valid descriptor of each subtype (UVC 1.1 and 1.5).
std::size_t MinimumLength(std::uint8_t subtype)
{
    // A result of 0 marks subtypes that ParseVideoControlUnits skips, such as the VideoControl
    // header.
    switch (subtype) {
    case kUvcInputTerminal: return 8;
    case kUvcOutputTerminal: return 9;
    case kUvcSelectorUnit: return 6;
    case kUvcProcessingUnit: return 8;
    case kUvcExtensionUnit: return 24;
    case kUvcEncodingUnit: return 13;
    default: return 0;
    }
}

}  // namespace

std::vector<UvcUnit> ParseVideoControlUnits(const std::uint8_t* data, std::size_t length, int interfaceNumber)
{
    std::vector<UvcUnit> units;
    if (!data) return units;
    bool inVideoControl = false;
    std::size_t pos = 0;
    while (pos + 2 <= length) {
        const std::uint8_t* d = data + pos;
        const std::size_t size = d[0];
        // A size below 2 would stop pos from advancing past the length and type bytes. A size
        // running past `length` would read out of bounds. Either one ends the walk.
        if (size < 2 || pos + size > length) break;
        const std::uint8_t type = d[1];
        if (type == kDescriptorInterface) {
            // Every interface descriptor resets the state. Bytes 5 and 6 are the interface class
            // and subclass, and byte 2 is the interface number.
            inVideoControl = size >= 9 && d[5] == kClassVideo && d[6] == kSubclassVideoControl &&
                             (interfaceNumber < 0 || d[2] == interfaceNumber);
        } else if (type == kDescriptorClassInterface && inVideoControl && size >= 3) {
            const std::uint8_t subtype = d[2];
            const std::size_t minimum = MinimumLength(subtype);
            if (minimum != 0 && size >= minimum) {
                UvcUnit unit;
                unit.id = d[3];
                unit.subtype = subtype;
                // The 24-byte minimum for extension units guarantees that the GUID at bytes 4 to
                // 19 and the control count at byte 20 are present.
                if (subtype == kUvcExtensionUnit) {
                    unit.extensionCode = Guid::FromLittleEndianBytes(d + 4);
                    unit.numControls = d[20];
                }
                units.push_back(unit);
            }
        }
        pos += size;
    }
    return units;
}

}  // namespace Capture
}  // namespace Platform
