// The engine's string resolver: UI texts of the product, the UI framework and the
// engine in the run's current UI language, with property ids read from the run.
#pragma once

#include "properties/IStringResolver.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>

class IStringLibrary;
class InstallData;

/// Builds its libraries on first use for the language held by "SetupUILanguage" (of
/// the setup core DU) and again whenever that property names another language; while
/// the property is unset the installer language of the engine folder is guessed
/// (with two warnings) and kept. Texts come from the product library first, then the
/// UI framework's, then the engine's own.
///
/// Needs "$product.uitext.dir" and "$framework.uitext.dir" in the run context's
/// special property bank before the first resolve: the library factories assert that
/// the folders are not empty.
///
/// The run context usually holds this resolver, so the resolver keeps only a weak
/// reference back to it: the pair is freed with the context instead of keeping each
/// other alive. Once the context is gone, resolve returns texts unchanged (logged) and
/// hasString answers false. One thread at a time.
class VelmoraStringResolver : public IStringResolver
{
  public:
    explicit VelmoraStringResolver(const boost::shared_ptr<InstallData>& installData);

    /// Expands "#" ids, then "[" ids read from the run's view with the special
    /// properties (resolved by its property resolver), then "#" ids again.
    std::wstring resolve(const std::wstring& text) override;
    bool hasString(const std::wstring& id) override;

    /// The language the libraries were built for; "" before the first use.
    std::wstring GetLanguage() const;

  private:
    /// False (after an error line) when the run context is gone.
    bool InitStringLibraries(const boost::shared_ptr<InstallData>& installData);

    boost::shared_ptr<IStringLibrary> m_chain;
    std::wstring m_language; ///< the marker until the libraries are built
    boost::weak_ptr<InstallData> m_installData;
};
