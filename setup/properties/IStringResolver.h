// Expansion of UI texts: the interface through which the engine and the dialogs
// turn a text with string ids and property ids into what the user sees.
#pragma once

#include <string>

/// Expands the string ids enclosed in "#" and the property ids enclosed in "[" and
/// "]" of a text, with the libraries of the implementation's current language.
/// Held by boost::shared_ptr.
class IStringResolver
{
  public:
    virtual ~IStringResolver() = default;

    /// The text with its ids expanded; unknown ids stay as written.
    virtual std::wstring resolve(const std::wstring& text) = 0;
    /// Whether the resolver's libraries hold the string id (given without "#").
    virtual bool hasString(const std::wstring& id) = 0;

  protected:
    IStringResolver() = default;
    IStringResolver(const IStringResolver&) = default;
    IStringResolver& operator=(const IStringResolver&) = default;
};
