// The bank of the "$" properties that the engine computes itself.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class Property;

/// What a SpecialPropertyBank logs at Info level of the values it is given.
enum class SpecialBankLogging
{
    /// Every value, new or changed.
    EveryValue,
    /// Changed values only, new ones at Debug: the bank of each element a DU sequence
    /// runs, made afresh with the same facts for every action.
    ChangedValues,
};

/// Holds the engine's "$" facts (operating system, user, engine, product, folders,
/// install mode, or one DU's folders), filled by CreateProductSpecialPropertyBank or
/// CreateDUSpecialPropertyBank and read afterwards.
///
/// Ids are folded with ToLowerAscii (A-Z only); each stored Property keeps the id as
/// it was first given, and readers get copies, never the stored records. Writes are
/// accepted (an action run over a DU bank writes into it): every write is logged, at
/// the level the bank's SpecialBankLogging gives, and an id that does not begin with
/// "$" is logged as an error and stored all the same. Not synchronised; one thread at
/// a time.
class SpecialPropertyBank : public IPropertyBank
{
  public:
    explicit SpecialPropertyBank(SpecialBankLogging logging = SpecialBankLogging::EveryValue)
        : m_logging(logging)
    {
    }

    /// A copy of the stored property; null when absent.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// The lower-cased ids, in order.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

    /// Stores a copy of the property, replacing one with the same folded id. A null
    /// property fails the assertion "prop".
    void setProperty(const boost::shared_ptr<Property>& prop) override;
    /// Changes the value in place, or creates the property with the id as given. An
    /// empty id fails the assertion "!id.empty()".
    void setValue(const std::wstring& id, const std::wstring& value) override;

  private:
    std::wstring BankName() const;

    SpecialBankLogging m_logging;
    std::map<std::wstring, boost::shared_ptr<Property>> m_properties; ///< by ToLowerAscii(id)
};
