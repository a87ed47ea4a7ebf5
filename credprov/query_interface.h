// QueryInterface for the tile's classes, each of which offers IUnknown and one interface.
#pragma once

#include "platform/com/unknown.h"

namespace Corvane {
namespace Logtile {

// IID_IUnknown and `own` give `self` with one count added and S_OK; any other interface gives
// E_NOINTERFACE and a null *ppv; a null ppv gives E_INVALIDARG.
template <class Interface>
Platform::Com::HRESULT QueryOwnInterface(Interface* self, Platform::Com::REFIID own, Platform::Com::REFIID riid,
                                         void** ppv)
{
    if (!ppv) return Platform::Com::E_INVALIDARG;
    if (riid == Platform::Com::IID_IUnknown || riid == own) {
        *ppv = self;
        self->AddRef();
        return Platform::Com::S_OK;
    }
    *ppv = nullptr;
    return Platform::Com::E_NOINTERFACE;
}

}  // namespace Logtile
}  // namespace Corvane
