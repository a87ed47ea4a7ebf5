// The load entry of libtarsel.so: the engines it makes read "camera.cfg" from its folder. Nothing needs
// undoing at unload (no handle is kept).
#include "engine/api/engine_library.h"
#include "platform/os/module.h"

namespace Corvane {

namespace {

__attribute__((constructor)) void OnLibraryLoad()
{
    SetEngineFolder(Platform::ModuleFolder(reinterpret_cast<const void*>(&OnLibraryLoad)));
}

}  // namespace

}  // namespace Corvane
