// An environment variable set for one scope, put back as it was afterwards.
#pragma once

#include <string>

namespace testsupport
{
/// Sets an environment variable (or, with a null value, unsets it) for the life of the
/// object; on destruction puts back the value it had before, or unsets it again when it
/// had none.
class ScopedVariable
{
  public:
    ScopedVariable(const char* name, const char* value);
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    /// Sets the variable again (or unsets it, for null); the destructor still puts back
    /// the value from before the object.
    void Set(const char* value);

  private:
    std::string m_name;
    bool m_hadValue = false;
    std::string m_previous;
};
} // namespace testsupport
