/*
 * Answers the fallible system queries from the fake's public fields, and swaps a set of facts in
 * process-wide for a scope's lifetime.
 */
#include "support/platform/FakeSystemFacts.h"

namespace testsupport
{
bool FakeSystemFacts::GetUserName(std::wstring& name) const
{
    // On false the caller's string keeps its old content.
    if (hasUserName)
        name = userName;
    return hasUserName;
}

bool FakeSystemFacts::GetUserHomeFolder(std::wstring& folder) const
{
    if (hasHomeFolder)
        folder = homeFolder;
    return hasHomeFolder;
}

bool FakeSystemFacts::GetEnvironmentVariable(const std::wstring& name, std::wstring& value) const
{
    const auto found = environment.find(name);
    // A variable set to empty text still counts as found; environmentError plays no part here.
    if (found == environment.end())
        return false;
    value = found->second;
    return true;
}

bool FakeSystemFacts::GetEnvironment(std::map<std::wstring, std::wstring>& variables, int& errorNumber) const
{
    // Cleared first, so a failure leaves no stale entries.
    variables.clear();
    errorNumber = environmentError;
    if (environmentError != 0)
        return false;
    variables = environment;
    return true;
}

ScopedSystemFacts::ScopedSystemFacts(const boost::shared_ptr<Platform::ISystemFacts>& facts)
    : m_override(Platform::SetSystemFacts, facts)
{
}

// m_fake must stay declared before m_override, which is initialized from it.
ScopedSystemFacts::ScopedSystemFacts()
    : m_fake(new FakeSystemFacts()), m_override(Platform::SetSystemFacts, m_fake)
{
}
} // namespace testsupport
