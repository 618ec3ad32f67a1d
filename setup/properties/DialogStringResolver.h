// The string resolver of dialogs: product, dialog and UI framework texts in the
// language of the dialog's property view.
#pragma once

#include "properties/IStringResolver.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class IPropertyAttributeProvider;
class IPropertyProvider;
class IPropertyResolver;
class IStringLibrary;

/// Texts come from the product library first, then the current dialog's, then the UI
/// framework's. The language is "SetupUILanguage" (of the setup core DU) in the current
/// provider, or the fallback language while that is unset (after two warnings). Each
/// dialog's library is read once per language and kept until the language changes.
///
/// The provider given must answer "$product.uitext.dir" and "$framework.uitext.dir",
/// and "$dialog.uitext.dir" once a dialog is set: the library factories assert that the
/// folders are not empty. One thread at a time.
class DialogStringResolver : public IStringResolver
{
  public:
    /// Builds the product and framework libraries at once. The attribute provider only
    /// decides which property values the trace may show; without one it shows none.
    DialogStringResolver(const boost::shared_ptr<IPropertyProvider>& provider,
                         const boost::shared_ptr<IPropertyResolver>& resolver,
                         const std::wstring& fallbackLanguage,
                         const boost::shared_ptr<IPropertyAttributeProvider>& attributes =
                             boost::shared_ptr<IPropertyAttributeProvider>());

    /// Makes the provider current and chooses the dialog whose texts are used; an
    /// empty name uses none. The libraries are built again first when the provider's
    /// language differs from the one in use (always, while the language is unset).
    void SetDialog(const std::wstring& dialogName, const boost::shared_ptr<IPropertyProvider>& provider);

    /// Expands "#" ids, "[" ids from the current provider, then "#" ids again.
    std::wstring resolve(const std::wstring& text) override;
    bool hasString(const std::wstring& id) override;

    /// The language the libraries were built for.
    std::wstring GetLanguage() const;

  private:
    void InitStringLibraries();
    void RebuildChain();

    enum LibrarySlot
    {
        FrameworkSlot = 0,
        DialogSlot = 1,
        ProductSlot = 2
    };

    boost::shared_ptr<IStringLibrary> m_chain;
    std::vector<boost::shared_ptr<IStringLibrary>> m_libraries; ///< framework, dialog (may be null), product
    std::map<std::wstring, boost::shared_ptr<IStringLibrary>> m_dialogLibraries;
    std::wstring m_language;
    boost::shared_ptr<IPropertyProvider> m_provider;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    std::wstring m_fallbackLanguage;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};
