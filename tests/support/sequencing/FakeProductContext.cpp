/*
 * Plays a product context from memory: the test fills a property bank and a few tables through
 * chained setters, and the overridden methods answer from them. Property reads and outputs share
 * one bank, so a value written by the code under test is what a following read asks for. Outputs,
 * resolved texts and handled errors are also kept in call order for the test to compare
 * afterwards.
 */
#include "support/sequencing/FakeProductContext.h"

#include "InstallModelImpl/SeedTypes.h"
#include "model/DiskCostInfo.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace testsupport
{
FakeProductContext::FakeProductContext() : m_bank(boost::make_shared<BasicPropertyBank>())
{
}

// The bank is shared with the caller, so later changes to it show through this context.
// EXPECT_TRUE records a failure but does not stop the constructor, and every property method uses
// the bank without a further check, so it must not be null.
FakeProductContext::FakeProductContext(const boost::shared_ptr<IPropertyBank>& bank) : m_bank(bank)
{
    EXPECT_TRUE(m_bank) << "a FakeProductContext needs a bank";
}

FakeProductContext::~FakeProductContext() = default;

FakeProductContext& FakeProductContext::Set(const std::wstring& id, const std::wstring& value)
{
    // Goes to the bank only and is not recorded, which keeps values set up by the test out of
    // Outputs().
    m_bank->setValue(id, value);
    return *this;
}

FakeProductContext& FakeProductContext::SetArgument(const std::wstring& name, const std::wstring& value)
{
    m_arguments[name] = value;
    return *this;
}

FakeProductContext& FakeProductContext::AddString(const std::wstring& id, const std::wstring& text)
{
    m_strings[id] = text;
    return *this;
}

FakeProductContext& FakeProductContext::AddDiskCost(const std::wstring& folder, std::int64_t kilobytes)
{
    // Appends, so adding a folder twice gives two entries, whereas a repeated argument name or
    // string id replaces the earlier one.
    m_diskCost.emplace_back(folder, kilobytes);
    return *this;
}

FakeProductContext& FakeProductContext::SetFeatureTree(const boost::shared_ptr<IFeatureInfo>& featureTree)
{
    m_featureTree = featureTree;
    return *this;
}

FakeProductContext& FakeProductContext::SetCanceled(bool canceled)
{
    m_canceled = canceled;
    return *this;
}

void FakeProductContext::Log(int level, const std::wstring& text)
{
    InstallLog::Write(InstallLog::LevelFromInt(level), text);
}

// The pointer returned is never null, so a caller cannot tell an argument that was not set from
// one set to an empty text.
boost::shared_ptr<std::wstring> FakeProductContext::GetArgument(const std::wstring& name)
{
    const auto found = m_arguments.find(name);
    return boost::make_shared<std::wstring>(found == m_arguments.end() ? std::wstring() : found->second);
}

void FakeProductContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    // Each call adds a record even when the id repeats: setting Mode to "a" and then "b" leaves
    // both pairs in the outputs, with "b" the last value given to the bank.
    m_outputs.emplace_back(id, value);
    m_bank->setValue(id, value);
}

void FakeProductContext::Reserved(const boost::shared_ptr<void>&)
{
}

bool FakeProductContext::IsCanceled()
{
    return m_canceled;
}

boost::shared_ptr<std::vector<std::wstring>> FakeProductContext::GetInstalledProducts()
{
    return boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<IFeatureInfo> FakeProductContext::GetFeatureTree()
{
    return m_featureTree;
}

InstalledState FakeProductContext::GetDUInstalledState(const std::wstring&)
{
    return InstalledState::Absent;
}

InstallingState FakeProductContext::GetDUInstallingState(const std::wstring&)
{
    return InstallingState::NoChange;
}

boost::shared_ptr<IProductContext::DiskCostList> FakeProductContext::GetDiskCost()
{
    const boost::shared_ptr<DiskCostList> list = boost::make_shared<DiskCostList>();
    for (const auto& entry : m_diskCost)
        list->push_back(
            boost::make_shared<DiskCostInfo>(boost::make_shared<std::wstring>(entry.first), entry.second));
    return list;
}

// The text is recorded before any replacement. Ids are then tried in the map's sorted order, one
// pass each, over the result so far: with A as "#B#" and B as "x", "#A#" ends as "x", but with A
// as "x" and B as "#A#", "#B#" ends as "#A#" because A's pass is already over.
std::wstring FakeProductContext::ResolveString(const std::wstring& text, const std::wstring&)
{
    m_resolvedTexts.push_back(text);
    std::wstring resolved = text;
    for (const auto& entry : m_strings)
        boost::algorithm::replace_all(resolved, L"#" + entry.first + L"#", entry.second);
    return resolved;
}

// Only records the error; it neither throws nor sets the canceled flag, so the code under test
// simply carries on.
void FakeProductContext::HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags)
{
    m_handledErrors.emplace_back(code, InstallModel::TextOrEmpty(value), flags);
}

boost::shared_ptr<Property> FakeProductContext::getProperty(const std::wstring& id)
{
    return m_bank->getProperty(id);
}

boost::shared_ptr<std::vector<std::wstring>> FakeProductContext::getPropertyIds()
{
    return m_bank->getPropertyIds();
}

std::wstring FakeProductContext::getValue(const std::wstring& id)
{
    return m_bank->getValue(id);
}
} // namespace testsupport
