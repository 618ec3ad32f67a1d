// The product context the engine hands a wx controller for its progress display: it
// resolves texts through the run's string resolver and answers everything else empty.
#pragma once

#include "velmora/sequencing/IProductContext.h"

#include <boost/shared_ptr.hpp>

class IStringResolver;

/// Only ResolveString does anything: it expands the text with the run's string resolver
/// (the second text is not used). Every property read answers empty (null, an empty
/// list, ""), every argument the empty text, the DU states Unknown_Instance (installed
/// 2, installing 3), the cancel test false; log lines, outputs and error reports are
/// dropped. Lists and texts answered are new each call, never null. Immutable; usable
/// from any thread as far as its resolver is.
class StringFormattingContext final : public IProductContext
{
  public:
    /// A null resolver fails an assertion.
    explicit StringFormattingContext(const boost::shared_ptr<IStringResolver>& stringResolver);
    ~StringFormattingContext() override;

    void Log(int level, const std::wstring& text) override;
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    bool IsCanceled() override;

    boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() override;
    boost::shared_ptr<IFeatureInfo> GetFeatureTree() override;
    InstalledState GetDUInstalledState(const std::wstring& duId) override;
    InstallingState GetDUInstallingState(const std::wstring& duId) override;
    boost::shared_ptr<DiskCostList> GetDiskCost() override;
    std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) override;

    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IStringResolver> m_stringResolver;
};
