#include "credprov/exports.h"

#include "credprov/class_factory.h"
#include "credprov/marker_strings.h"
#include "credprov/object_counter.h"

namespace {

// The library's load-time entry: the markers are made once here. (Nothing else needs the load:
// threads need no per-library notice, and the tile image is drawn in code, not loaded from the
// module.)
__attribute__((constructor)) void LogtileLoaded() { Corvane::Logtile::InitMarkerStrings(); }

}  // namespace

Platform::Com::HRESULT DllGetClassObject(Platform::Com::REFCLSID rclsid, Platform::Com::REFIID riid, void** ppv)
{
    return Corvane::Logtile::GetClassObject(rclsid, riid, ppv);
}

Platform::Com::HRESULT DllCanUnloadNow()
{
    return Corvane::Logtile::ObjectCount() > 0 ? Platform::Com::S_FALSE : Platform::Com::S_OK;
}
