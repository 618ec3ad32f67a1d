// A product context for the tests of what dialogs and the user interface do with one:
// properties in a bank the test fills, outputs recorded, UI texts from a small table,
// a disk cost and a feature tree the test sets.
//
//     const auto context = boost::make_shared<testsupport::FakeProductContext>();
//     context->Set(L"_$InstallDir", L"/opt/app").Set(L"$ui.binary.dir", temp.WSub("ui/"));
//     context->AddString(L"Validation.MissingFields", L"Fill in every field.");
//     context->AddDiskCost(L"/opt/app", 2048);
//     ... run the code under test ...
//     EXPECT_EQ(expectedOutputs, context->Outputs());
#pragma once

#include "velmora/sequencing/IProductContext.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class IPropertyBank;

namespace testsupport
{
/// Reads go to its bank with the id exactly as asked (no resolving: the bank holds
/// qualified ids such as "_$InstallDir" and "$" ids as the run would); SetOutput records
/// each output and stores it in the bank. Log lines go to the engine's log, so a
/// LogCapture sees them. Not synchronised.
class FakeProductContext final : public IProductContext
{
  public:
    /// Over a new, empty BasicPropertyBank.
    FakeProductContext();
    /// Over the test's own bank (a chained one, say); null fails the test.
    explicit FakeProductContext(const boost::shared_ptr<IPropertyBank>& bank);
    ~FakeProductContext() override;

    /// Stores a value in the bank; returns the context for further settings.
    FakeProductContext& Set(const std::wstring& id, const std::wstring& value);
    /// The value GetArgument answers for the name (compared exactly).
    FakeProductContext& SetArgument(const std::wstring& name, const std::wstring& value);
    /// A string id ResolveString expands: "#<id>#" becomes the text.
    FakeProductContext& AddString(const std::wstring& id, const std::wstring& text);
    /// One entry of GetDiskCost, in the order added.
    FakeProductContext& AddDiskCost(const std::wstring& folder, std::int64_t kilobytes);
    FakeProductContext& SetFeatureTree(const boost::shared_ptr<IFeatureInfo>& featureTree);
    FakeProductContext& SetCanceled(bool canceled);

    const boost::shared_ptr<IPropertyBank>& Bank() const
    {
        return m_bank;
    }
    /// (id, value) of every SetOutput call, in order.
    const std::vector<std::pair<std::wstring, std::wstring>>& Outputs() const
    {
        return m_outputs;
    }
    /// Every text ResolveString was given, in order.
    const std::vector<std::wstring>& ResolvedTexts() const
    {
        return m_resolvedTexts;
    }
    /// (code, value or "", flags) of every HandleError call, in order.
    const std::vector<std::tuple<int, std::wstring, int>>& HandledErrors() const
    {
        return m_handledErrors;
    }

    void Log(int level, const std::wstring& text) override;
    /// The argument set for the name; an empty text for any other.
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    bool IsCanceled() override;

    /// Always a new empty list.
    boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() override;
    /// The tree set; null until one is.
    boost::shared_ptr<IFeatureInfo> GetFeatureTree() override;
    /// Absent, whatever the DU.
    InstalledState GetDUInstalledState(const std::wstring& duId) override;
    /// NoChange, whatever the DU.
    InstallingState GetDUInstallingState(const std::wstring& duId) override;
    /// A new list of the entries added.
    boost::shared_ptr<DiskCostList> GetDiskCost() override;
    /// The text with each "#<id>#" of the table replaced; other text unchanged.
    std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) override;

    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IPropertyBank> m_bank;
    std::map<std::wstring, std::wstring> m_arguments;
    std::map<std::wstring, std::wstring> m_strings;
    std::vector<std::pair<std::wstring, std::int64_t>> m_diskCost;
    boost::shared_ptr<IFeatureInfo> m_featureTree;
    bool m_canceled = false;
    std::vector<std::pair<std::wstring, std::wstring>> m_outputs;
    std::vector<std::wstring> m_resolvedTexts;
    std::vector<std::tuple<int, std::wstring, int>> m_handledErrors;
};
} // namespace testsupport
