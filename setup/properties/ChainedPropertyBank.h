// One view over layered property providers, with a writable bank on top.
#pragma once

#include "properties/IPropertyBank.h"

#include <vector>

class BasicPropertyBank;

/// Layers providers, lowest first; the last layer is always the writable top bank.
/// A read asks the layers from the top down and the first hit wins; every write goes
/// to the top bank, so a value changed through the chain shadows the layer it was
/// found in while that layer keeps its own value.
///
/// Shares ownership of its layers and captures them when built: layers added to a
/// context later are not seen, changes inside a captured layer are. Built only by
/// CreateChainedPropertyBank. Not synchronised.
///
/// A read folds the id once with `ToLower` and looks that key up in every layer that
/// is a BasicPropertyBank (exactly), which folds by the same rule; other layers are asked with
/// the id as given.
class ChainedPropertyBank : public IPropertyBank
{
  public:
    /// The property as the first layer holding it handed it out; null when none does.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// Every id of every layer folded with `ToLowerAscii`, once each, in ascending order.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// The value of this chain's getProperty; "" when absent.
    std::wstring getValue(const std::wstring& id) override;
    /// Passed unchanged to the top bank.
    void setProperty(const boost::shared_ptr<Property>& property) override;
    /// Found in some layer: stored in the top bank under the found property's id.
    /// Found nowhere: the top bank's setValue.
    void setValue(const std::wstring& id, const std::wstring& value) override;

  private:
    ChainedPropertyBank(const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
                        const boost::shared_ptr<IPropertyBank>& lastPropertyBank);

    friend boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
        const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
        const boost::shared_ptr<IPropertyBank>& lastPropertyBank);

    /// What a read found: a layer's own record, or a property a layer handed out.
    struct Found
    {
        const Property* stored = nullptr;
        boost::shared_ptr<Property> provided;
    };
    Found Find(const std::wstring& id);

    std::vector<boost::shared_ptr<IPropertyProvider>> m_providers; ///< lowest first; the top bank last
    /// Per layer of m_providers, the layer as a BasicPropertyBank, or null.
    std::vector<const BasicPropertyBank*> m_basicBanks;
    boost::shared_ptr<IPropertyBank> m_lastBank;
};

/// An empty list gives a new, empty BasicPropertyBank. Otherwise a chain of the banks
/// in the given order, the last one writable; a null bank fails the assertion
/// "ithPropertyProvider.get() != NULL" (or "lastPropertyBank.get() != NULL" for the last).
boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const std::vector<boost::shared_ptr<IPropertyBank>>& banks);

/// A chain of the providers followed by the last bank. A null provider fails the
/// assertion "ithPropertyProvider.get() != NULL", a null last bank
/// "lastPropertyBank.get() != NULL".
boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const std::vector<boost::shared_ptr<IPropertyProvider>>& providers,
    const boost::shared_ptr<IPropertyBank>& lastPropertyBank);

/// Reads the last bank first, then the provider; writes to the last bank.
boost::shared_ptr<IPropertyBank> CreateChainedPropertyBank(
    const boost::shared_ptr<IPropertyProvider>& provider,
    const boost::shared_ptr<IPropertyBank>& lastPropertyBank);
