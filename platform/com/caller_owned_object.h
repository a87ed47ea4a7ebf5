// A counted object whose life the caller owns (an event sink living on the caller's stack or in its
// session): it counts references like any component object but is never deleted by them, so the
// caller can check at the end that every count handed out came back.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"

namespace Platform {
namespace Com {

template <class Interface>
class CallerOwnedObject : public Interface {
public:
    // `iid` is the interface this object answers besides IID_IUnknown.
    explicit CallerOwnedObject(const IID& iid) : m_iid(iid) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != m_iid) return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

    // Counts held by others now.
    ULONG Count() const { return m_refs; }

private:
    const IID m_iid;
    std::atomic<ULONG> m_refs{0};
};

}  // namespace Com
}  // namespace Platform
