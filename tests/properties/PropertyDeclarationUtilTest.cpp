#include "properties/PropertyUtil.h"

#include "InstallModelImpl/PropertyDeclaration.h"

#include <gtest/gtest.h>

namespace
{
InstallModel::WStringPtr Text(const wchar_t* text)
{
    return text ? InstallModel::WStringPtr(new std::wstring(text)) : InstallModel::WStringPtr();
}

boost::shared_ptr<InstallModel::IPropertyDeclaration> DeclarationWithHidden(const wchar_t* hidden)
{
    return boost::shared_ptr<InstallModel::IPropertyDeclaration>(new InstallModel::PropertyDeclaration(
        Text(L"Password"), Text(hidden), Text(nullptr), Text(nullptr), Text(nullptr), Text(nullptr)));
}

TEST(PropertyUtilIsNotTrue, IsTrueOnlyForDeclarationsNotDeclaredHidden)
{
    struct Row
    {
        const wchar_t* hidden;
        bool notTrue;
    };
    const Row rows[] = {
        {nullptr, true}, {L"", true},     {L"  ", true},    {L"no", true},   {L"maybe", true},
        {L"yes", false}, {L" TRUE ", false}, {L"on", false}, {L"1", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "hidden '" << (row.hidden ? row.hidden : L"<absent>") << "'");
        EXPECT_EQ(row.notTrue, PropertyUtil::IsNotTrue(DeclarationWithHidden(row.hidden)));
    }
    // Nothing known about a property is never reason to store it.
    EXPECT_FALSE(PropertyUtil::IsNotTrue(boost::shared_ptr<InstallModel::IPropertyDeclaration>()));
}
} // namespace
