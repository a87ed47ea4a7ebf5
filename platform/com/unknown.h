// The reference-counted object interfaces every component starts from: IUnknown and IClassFactory,
// with their slot order, and their interface identifiers.
#pragma once

#include "platform/com/com_types.h"

namespace Platform {
namespace Com {

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Slots 0 to 2 of every interface. An object lives while its count is above 0; the caller of a
// method that hands out an interface owns one count of it and gives it back with Release.
class IUnknown {
public:
    // Sets *ppv to this object seen as `riid` (with one count added) and returns S_OK, or sets it
    // to null and returns E_NOINTERFACE; a null ppv gives E_INVALIDARG or E_POINTER.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    // Adds one count; returns the new count.
    virtual ULONG AddRef() = 0;
    // Removes one count and destroys the object at 0; returns the new count.
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};

// Makes objects of one class (slots 3 and 4 after IUnknown's).
class IClassFactory : public IUnknown {
public:
    // Makes a new object and returns it seen as `riid` through *ppv. A non-null `outer`
    // (aggregation) gives CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    // TRUE keeps the server loaded (adds one to its object count), FALSE undoes one such call.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

}  // namespace Com
}  // namespace Platform
