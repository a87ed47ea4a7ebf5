// The authentication program's install path, fixed when the library is built.
#include "credprov/auth_program.h"

#ifndef LOGTILE_GATEKIN_PATH
#error "LOGTILE_GATEKIN_PATH (the authentication program's install path) must be set by the build"
#endif

namespace Corvane {
namespace Logtile {

const char* DefaultAuthProgramPath() { return LOGTILE_GATEKIN_PATH; }

}  // namespace Logtile
}  // namespace Corvane
