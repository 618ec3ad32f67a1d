// Where a resumed DU sequence run finds the properties that its elements set before
// the interruption. The transaction layer's install manifest implements it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IPropertyBank;

/// The property values kept by category and phase: a finished forward element's
/// properties are kept under its resume-position text and whether its phase installs.
class ICachedPropertyBankProvider
{
  public:
    virtual ~ICachedPropertyBankProvider() = default;

    /// A new bank with every property kept under exactly this category for this phase
    /// (a later value of the same property wins); an empty bank, never null, when
    /// there is none.
    virtual boost::shared_ptr<IPropertyBank> GetCachedPropertyBank(const std::wstring& category,
                                                                   bool isInstall) = 0;

  protected:
    ICachedPropertyBankProvider() = default;
    ICachedPropertyBankProvider(const ICachedPropertyBankProvider&) = default;
    ICachedPropertyBankProvider& operator=(const ICachedPropertyBankProvider&) = default;
};
