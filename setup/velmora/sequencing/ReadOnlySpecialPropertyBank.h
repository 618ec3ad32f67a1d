// The shared contract of the special property banks whose "$" properties are computed
// when they are read and never stored.
#pragma once

#include "properties/IPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Base of every read-only special bank: a subclass answers getProperty and
/// getPropertyIds for its own families; this class answers getValue from getProperty
/// and refuses every write.
///
/// A refused write logs the Error line "Attempt to set property (id: " id ") on a "
/// class name "." and changes nothing; the caller is told nothing else. The bank has
/// no state of its own that changes after construction. Main thread only.
class ReadOnlySpecialPropertyBank : public IPropertyBank
{
  public:
    /// The value of getProperty; "" when it gives nothing.
    std::wstring getValue(const std::wstring& id) override;
    /// Refused (a null property is refused with an empty id).
    void setProperty(const boost::shared_ptr<Property>& property) override;
    /// Refused.
    void setValue(const std::wstring& id, const std::wstring& value) override;

  protected:
    /// The class name is the one the refusal line names.
    explicit ReadOnlySpecialPropertyBank(const std::wstring& className);

  private:
    void RefuseWrite(const std::wstring& id) const;

    std::wstring m_className;
};
