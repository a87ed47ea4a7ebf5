// The one error the utility library raises: a cipher, key or format failure with a one-line reason.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform {
namespace Btlib {

// Raised by the text cipher and the key maker. The text never holds key material or plain text.
class CBtlibError : public std::runtime_error {
public:
    explicit CBtlibError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace Btlib
}  // namespace Platform
