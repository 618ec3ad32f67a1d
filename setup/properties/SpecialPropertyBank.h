// The bank of the "$" properties that the engine computes itself.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class Property;

/// Holds the engine's "$" facts (operating system, user, engine, product, folders,
/// install mode, or one DU's folders), filled by CreateProductSpecialPropertyBank or
/// CreateDUSpecialPropertyBank and read afterwards.
///
/// Ids are folded with ToLowerAscii (A-Z only); each stored Property keeps the id as
/// it was first given, and readers get copies, never the stored records. Writes are
/// accepted (an action run over a DU bank writes into it): every write is logged at
/// Info level, and an id that does not begin with "$" is logged as an error and
/// stored all the same. Not synchronised; one thread at a time.
class SpecialPropertyBank : public IPropertyBank
{
  public:
    SpecialPropertyBank() = default;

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

    std::map<std::wstring, boost::shared_ptr<Property>> m_properties; ///< by ToLowerAscii(id)
};
