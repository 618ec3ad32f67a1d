/*
 * Builds the small valid objects the seed element tests start from, each owned by a shared pointer
 * from the moment it is created, and turns a plain assertion condition into a regular expression
 * for the death tests.
 */
#include "SeedElementFixtures.h"

#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/PropertyElement.h"
#include "setuplib/DUID.h"

namespace seedfixtures
{
InstallModel::WStringPtr Text(const std::wstring& text)
{
    return InstallModel::WStringPtr(new std::wstring(text));
}

boost::shared_ptr<RevisionedID> MakeSourceDU(const std::wstring& text)
{
    return boost::shared_ptr<RevisionedID>(new RevisionedID(text));
}

boost::shared_ptr<InstallModel::IDUSeedElement> MakePropertySetting(
    const boost::shared_ptr<RevisionedID>& sourceDU, const std::wstring& id)
{
    return boost::shared_ptr<InstallModel::IDUSeedElement>(
        new InstallModel::PropertyElement(sourceDU, Text(id), Text(L"1")));
}

boost::shared_ptr<InstallModel::ICondition> MakeIsSetCondition(const std::wstring& property)
{
    // One null serves all unused text slots; the property name goes into the fifth, which GetIsSet
    // answers.
    InstallModel::WStringPtr none;
    return boost::shared_ptr<InstallModel::ICondition>(
        new InstallModel::Condition(none, none, none, none, Text(property), none, none,
                                    boost::shared_ptr<InstallModel::IConditionOperator>()));
}

std::string AssertionOf(const std::string& conditionText)
{
    std::string escaped;
    for (char c : conditionText)
    {
        // Characters with a meaning in regular expressions get a backslash, so "a.b" becomes
        // "a\.b" and matches that dot alone.
        if (std::string(".()[]{}*+?|^$\\").find(c) != std::string::npos)
        {
            escaped += '\\';
        }
        escaped += c;
    }
    // EXPECT_VELMORA_ASSERT supplies "Assert\(" in front; the tail pins the whole text.
    return escaped + "\\) failed";
}
} // namespace seedfixtures
