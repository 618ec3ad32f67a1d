// Reading a file of name=value properties into a property bank.
#pragma once

#include <boost/shared_ptr.hpp>

class BasicPropertyBank;

/// A reader of properties: parse fills the bank that getPropertyBank answers.
///
/// No virtual destructor: a parser is always held through a shared pointer to its
/// concrete class.
class IPropertyParser
{
  public:
    /// Reads the properties into the bank.
    virtual void parse() = 0;
    /// The bank parse fills; empty until parse has run.
    virtual boost::shared_ptr<BasicPropertyBank> getPropertyBank() = 0;

  protected:
    IPropertyParser() = default;
    IPropertyParser(const IPropertyParser&) = default;
    IPropertyParser& operator=(const IPropertyParser&) = default;
    ~IPropertyParser() = default;
};
