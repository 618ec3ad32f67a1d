/*
 * Presents environment variables as properties, either one by id or all ids as a list. getProperty
 * first asks the system for the name exactly as written and falls back to a search that ignores
 * case. That search and getPropertyIds both go through getEnvMap, which takes a new reading of the
 * environment at each call and filters it.
 */
#include "velmora/sequencing/DynamicSpecialPropertyBank.h"

#include "platform/ISystemFacts.h"
#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "setuplib/StringUtils.h"

#include <boost/make_shared.hpp>

namespace
{
const std::wstring EnvironmentPrefix = L"$env$";
} // namespace

DynamicSpecialPropertyBank::DynamicSpecialPropertyBank()
    : ReadOnlySpecialPropertyBank(L"DynamicSpecialPropertyBank")
{
}

boost::shared_ptr<Property> DynamicSpecialPropertyBank::getProperty(const std::wstring& id)
{
    const std::wstring folded = ToLower(id);
    // The prefix has 5 characters, so a bare "$env$" is refused and "$env$a" is the shortest form
    // that passes. The folded id is compared, so "$ENV$Path" passes too.
    if (folded.size() <= EnvironmentPrefix.size() ||
        folded.compare(0, EnvironmentPrefix.size(), EnvironmentPrefix) != 0)
        return boost::shared_ptr<Property>();

    // Lower-casing keeps one character for one, so the name as written follows the
    // prefix in the asked id too.
    const std::wstring asWritten = id.substr(EnvironmentPrefix.size());
    std::wstring value;
    if (Platform::GetSystemFacts()->GetEnvironmentVariable(asWritten, value))
        return AnswerProperty(id, value);
    const std::wstring foldedName = folded.substr(EnvironmentPrefix.size());
    const boost::shared_ptr<std::map<std::wstring, std::wstring>> variables = getEnvMap();
    for (const auto& variable : *variables)
    {
        // The map is ordered by character code, capitals first. With "PATH" and "Path" set but no
        // "path", asking for "$env$path" gives the value of "PATH".
        if (ToLower(variable.first) == foldedName)
            return AnswerProperty(id, variable.second);
    }
    return boost::shared_ptr<Property>();
}

boost::shared_ptr<std::vector<std::wstring>> DynamicSpecialPropertyBank::getPropertyIds()
{
    const boost::shared_ptr<std::vector<std::wstring>> ids = boost::make_shared<std::vector<std::wstring>>();
    const boost::shared_ptr<std::map<std::wstring, std::wstring>> variables = getEnvMap();
    for (const auto& variable : *variables)
        ids->push_back(ToLower(EnvironmentPrefix + variable.first));
    return ids;
}

boost::shared_ptr<std::map<std::wstring, std::wstring>> DynamicSpecialPropertyBank::getEnvMap()
{
    const boost::shared_ptr<std::map<std::wstring, std::wstring>> variables =
        boost::make_shared<std::map<std::wstring, std::wstring>>();
    // The reading goes into a map of its own, so whatever a failed call leaves in it does not
    // reach the caller.
    std::map<std::wstring, std::wstring> environment;
    int errorNumber = 0;
    if (!Platform::GetSystemFacts()->GetEnvironment(environment, errorNumber))
    {
        InstallLog::Error(L"DynamicSpecialPropertyBank::getEnvMap() failed (" + std::to_wstring(errorNumber) +
                          L")");
        return variables;
    }
    for (const auto& variable : environment)
    {
        if (!variable.first.empty() && variable.first[0] != L'=')
            variables->insert(variable);
    }
    return variables;
}

boost::shared_ptr<IPropertyBank> CreateDynamicSpecialPropertyBank()
{
    return boost::make_shared<DynamicSpecialPropertyBank>();
}
