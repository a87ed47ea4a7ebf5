// The library's count of live objects and server locks: while it is above 0 the library must stay
// loaded. Changed only by atomic increments and decrements.
#pragma once

#include "platform/com/com_types.h"

namespace Corvane {
namespace Logtile {

// Adds one (a provider or credential made, a server lock, a logon thread started).
void IncrementObjectCount();
// Removes one.
void DecrementObjectCount();
// The count now.
Platform::Com::LONG ObjectCount();

}  // namespace Logtile
}  // namespace Corvane
