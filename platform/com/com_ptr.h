// An owned reference to a counted object: Release is called when the owner goes.
#pragma once

#include <memory>

namespace Platform {
namespace Com {

template <class T>
struct ComReleaser {
    void operator()(T* object) const
    {
        if (object) object->Release();
    }
};

// Takes over one count of the object it is given (for example from QueryInterface).
template <class T>
using ComPtr = std::unique_ptr<T, ComReleaser<T>>;

}  // namespace Com
}  // namespace Platform
