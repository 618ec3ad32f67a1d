// A source of named action, dialog and validator arguments.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// Answers the raw text of an argument by name. How names are folded is each
/// implementation's rule.
///
/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IArgProvider
{
  public:
    /// The argument's raw value as a new string; null when the provider has no
    /// argument of that name.
    virtual boost::shared_ptr<std::wstring> getArg(const std::wstring& name) = 0;

  protected:
    IArgProvider() = default;
    IArgProvider(const IArgProvider&) = default;
    IArgProvider& operator=(const IArgProvider&) = default;
    ~IArgProvider() = default;
};
