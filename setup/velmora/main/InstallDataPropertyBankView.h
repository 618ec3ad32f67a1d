// A live view of the run's property bank, for banks that must keep reading the run's
// properties across every later replacement of InstallData's banks.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class InstallData;

/// Forwards every call, arguments unchanged, to the merged view InstallData gives at the
/// moment of the call: GetPropBankWithSpecialProperties with special properties,
/// GetPropBank without. Holds no property of its own, so a bank set in InstallData after
/// the view was made is the one it reads and writes.
///
/// Holds InstallData alive for as long as the view lives (the special banks that keep
/// a view are themselves held by InstallData: see ReleaseInstallDataBanks). Same threads
/// as InstallData.
class InstallDataPropertyBankView final : public IPropertyBank
{
  public:
    /// A null InstallData fails an assertion.
    InstallDataPropertyBankView(const boost::shared_ptr<InstallData>& installData,
                                bool withSpecialProperties);

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;
    void setProperty(const boost::shared_ptr<Property>& property) override;
    void setValue(const std::wstring& id, const std::wstring& value) override;

  private:
    boost::shared_ptr<IPropertyBank> CurrentView() const;

    bool m_withSpecialProperties;
    boost::shared_ptr<InstallData> m_installData;
};
