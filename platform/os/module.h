// The folder of the executable or shared library that contains a given address.
#pragma once

#include <string>

namespace Platform {

// Returns the absolute folder (without a trailing '/') of the module holding `address`, for example
// the engine library when given the address of one of its functions. Returns "" when the address
// belongs to no loaded module or the path cannot be resolved.
std::string ModuleFolder(const void* address);

// Returns the absolute folder (without a trailing '/') of the running program's executable, whatever
// the current directory; "" when it cannot be resolved.
std::string ProgramFolder();

}  // namespace Platform
