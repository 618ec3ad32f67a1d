// How a run shows itself: the factory of the layer of product sequence #1, and the UI
// lifecycle, chosen once after the install mode, which makes the layers of product
// sequences #2 and #3 and opens and closes the run's two progress displays.
#pragma once

#include "model/IProduct.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IProgressMonitor;
class IPropertyAttributeProvider;
class IPropertyBank;
class IPropertyProvider;
class IPropertyResolver;
class IStringResolver;
class IUILayer;

/// The user interface of one run from the install mode to its end. The driver calls it
/// on the main thread, in this order (a resumed run that skips product sequence #2 calls
/// CloseProgressMonitor and then InitializeUI in place of CreateUILayerSeq2 and
/// CloseProgressMonitor):
///
///     CreateProgressMonitor -> CreateUILayerSeq2 -> CloseProgressMonitor -> (sequence #2)
///         -> startProgressMonitor -> (installation) -> CreateUILayerSeq3
///         -> StopProgressMonitor -> (sequence #3)
///
/// Every layer factory takes the same seven objects of the run, always in this order:
/// the product's old-style dialog declarations, its newer-style dialog declarations, its
/// validator declarations, the property resolver, the property attribute provider, the
/// merged property bank with the special properties and the string resolver. Each
/// layer keeps only those it uses.
///
/// The two display operations take the same arguments: the engine folder, the value of
/// "$ui.binary.dir", the display's caption, the value of "$ui.resources.dir", the
/// billboard image name, the texts of the cancel button, the cancel caption, the
/// cancel-and-resume choice, the cancel message and the cancel-and-exit choice, and the
/// run's string resolver.
class IUILifecycle
{
  public:
    typedef InstallModel::IProduct::DialogDeclarationMap DialogDeclarationMap;
    typedef InstallModel::IProduct::DialogDeclaration2Map DialogDeclaration2Map;
    typedef InstallModel::IProduct::ValidatorDeclarationMap ValidatorDeclarationMap;

    virtual ~IUILifecycle() = default;

    /// The layer of product sequence #2.
    virtual boost::shared_ptr<IUILayer> CreateUILayerSeq2(
        const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
        const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
        const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
        const boost::shared_ptr<IPropertyResolver>& propertyResolver,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver) = 0;
    /// The layer of product sequence #3.
    virtual boost::shared_ptr<IUILayer> CreateUILayerSeq3(
        const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
        const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
        const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
        const boost::shared_ptr<IPropertyResolver>& propertyResolver,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver) = 0;
    /// Opens the first progress display (while the run prepares) and answers its monitor.
    virtual boost::shared_ptr<IProgressMonitor> CreateProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver) = 0;
    /// Closes the current progress display; nothing when none is open.
    virtual void CloseProgressMonitor() = 0;
    /// Opens the second progress display (the installation) and answers its monitor.
    virtual boost::shared_ptr<IProgressMonitor> startProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver) = 0;
    /// Closes the current progress display; nothing when none is open.
    virtual void StopProgressMonitor() = 0;
    /// Brings the user interface back in a resumed run, which skips product sequence #2:
    /// `uiBinaryFolderSource` gives "$ui.binary.dir", `savedProperties` are the properties
    /// the interrupted run cached (with its page-sequence key).
    virtual void InitializeUI(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
                              const boost::shared_ptr<IPropertyProvider>& uiBinaryFolderSource,
                              const boost::shared_ptr<IPropertyProvider>& savedProperties) = 0;

  protected:
    IUILifecycle() = default;
    IUILifecycle(const IUILifecycle&) = default;
    IUILifecycle& operator=(const IUILifecycle&) = default;
};

/// What both lifecycles share: nothing but their kind.
class BaseUILifecycle
{
  protected:
    BaseUILifecycle() = default;
    ~BaseUILifecycle() = default;
};

/// The layer that shows the dialogs of a product sequence, from the seven objects of
/// the run (IUILifecycle) and two flags: with newer-style dialogs a SilentUILayer when
/// silent, else an MFCUILayer; without them a LegacyUILayer (silent as the run is). The
/// objects a layer does not take are released. Never a wx layer: only the wx lifecycle
/// makes those. The driver calls it for product sequence #1; the legacy lifecycle for
/// sequences #2 and #3.
boost::shared_ptr<IUILayer> CreateUILayer(
    bool newDialogs, const boost::shared_ptr<IUILifecycle::DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver, bool silent);

/// True when the first newer-style declaration in id order (ids compared exactly) has
/// the source type "wxlib" in any letter case; a later one does not count. False for no
/// (or null) declarations and for a declaration without a source type.
bool IsWxLibListed(const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2);

/// The run's UI lifecycle: a wxUILifecycle when the product has newer-style dialogs, the
/// run is not silent and IsWxLibListed; otherwise a LegacyUILifecycle with the two flags.
/// Nothing is loaded here: a wx lifecycle loads its controller later.
boost::shared_ptr<IUILifecycle> CreateUILifecycle(
    bool silent, bool newDialogs,
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2);
