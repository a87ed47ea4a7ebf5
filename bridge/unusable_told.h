// Which registrations were said unusable in this process: each is said once, whichever camera object
// meets it (a window checks its registrations every time it opens).
#pragma once

#include <string>

namespace BT_Lib {
namespace IRIS {

// True the first time `id` comes in this process (since Forget_Unusable_Told): it is to be said now.
bool First_Unusable_Told(const std::string& id);

// Tests: forget which registrations were said unusable in this process.
void Forget_Unusable_Told();

}  // namespace IRIS
}  // namespace BT_Lib
