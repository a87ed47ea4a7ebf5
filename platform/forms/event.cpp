/*
 * Runs event handlers and queued calls so that any exception stops here and is written as one line
 * to standard error, naming the handler.
 */
#include "platform/forms/event.h"

#include <cstdio>
#include <exception>

namespace Platform {
namespace Forms {

void RunHandler(const char* what, const std::function<void()>& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "forms: %s handler failed: %s\n", what, error.what());
    } catch (...) {
        std::fprintf(stderr, "forms: %s handler failed\n", what);
    }
}

}  // namespace Forms
}  // namespace Platform
