// The class identifier under which the logon interface knows the tile's provider.
#pragma once

#include "platform/com/com_types.h"

namespace Corvane {
namespace Logtile {

// {FFC173D9-3042-4E8D-8D19-1AE40276A627}
constexpr Platform::Com::CLSID CLSID_Logtile = {
    0xFFC173D9, 0x3042, 0x4E8D, {0x8D, 0x19, 0x1A, 0xE4, 0x02, 0x76, 0xA6, 0x27}};

}  // namespace Logtile
}  // namespace Corvane
