// One environment variable set for the length of a test, and put back as it was after it.
#pragma once

#include <stdlib.h>

#include <string>

namespace Corvane {
namespace testsupport {

class ScopedEnvironmentValue {
public:
    // Sets `name` to `value` (unsets it for null) until the object goes.
    ScopedEnvironmentValue(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = ::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironmentValue()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace testsupport
}  // namespace Corvane
