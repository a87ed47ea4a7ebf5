// What the offline tools read from their command lines besides names: whole numbers in a range.
#pragma once

#include <cstdint>
#include <optional>

namespace Corvane {
namespace Offline {

// The whole decimal number `text` when it lies in low..high (at most 4294967295); nothing for a null or
// empty text, a sign, any other character, or a number out of range.
std::optional<std::uint32_t> ParseCount(const char* text, std::uint32_t low = 0, std::uint32_t high = 0xFFFFFFFFu);

}  // namespace Offline
}  // namespace Corvane
