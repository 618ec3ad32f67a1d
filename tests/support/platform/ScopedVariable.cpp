/*
 * Sets or unsets an environment variable and, on destruction, puts back what the constructor
 * found, keeping a variable that was unset apart from an empty one.
 */
#include "support/platform/ScopedVariable.h"

#include <cstdlib>

namespace testsupport
{
ScopedVariable::ScopedVariable(const char* name, const char* value) : m_name(name)
{
    const char* previous = std::getenv(name);
    m_hadValue = previous != nullptr;
    // Copied before Set runs, as changing the environment may invalidate getenv's pointer.
    if (m_hadValue)
        m_previous = previous;
    Set(value);
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value)
    : ScopedVariable(name, value.c_str())
{
}

ScopedVariable::~ScopedVariable()
{
    if (m_hadValue)
        setenv(m_name.c_str(), m_previous.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void ScopedVariable::Set(const char* value)
{
    if (value != nullptr)
        setenv(m_name.c_str(), value, 1);
    else
        unsetenv(m_name.c_str());
}
} // namespace testsupport
