// The UI lifecycle of products whose dialogs a wx dialog library shows: the engine draws
// nothing itself and hands the dialogs, the progress display of the installation and
// the navigation to the library's UI controller.
#pragma once

#include "setuplib/IProgressMonitor.h"
#include "ui/IUILifecycle.h"

#include <boost/shared_ptr.hpp>

class IUIController;

/// The id of the newer-style dialog declaration that locates the wx library's controller
/// factory: its binary, its source type (exactly "wxLib") and its entry point.
inline constexpr const wchar_t* GetUIControllerDialogId = L"GetUIController";

/// Loads the wx library's controller: the declaration "GetUIController" names the
/// library, which is loaded from the folder `uiBinaryFolderSource` gives as
/// "$ui.binary.dir", and its factory function, which is called. Never answers empty:
/// every failure ends the run through an assertion, with no other user interface to
/// fall back on:
/// - no such declaration: "dialogDeclarations->find(GetUIControllerDialogId) !=
///   dialogDeclarations->end()";
/// - a source type other than exactly "wxLib": "*sourceType == L"wxLib"";
/// - no factory function: "functionPointer", "Unable to get function pointer to
///   recreate installUIControl" (also when "$ui.binary.dir" is empty or the binary name
///   holds "/", "\" or NUL, after an Error line naming why: no code is loaded from
///   outside the UI binary folder);
/// - an empty controller: "installUIControl", "Dialog supplied function getUIController
///   returned empty".
/// The library stays loaded until the process ends. Called on the main thread.
boost::shared_ptr<IUIController> LoadUIController(
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IPropertyProvider>& uiBinaryFolderSource);

/// A progress monitor that shows and remembers nothing: no remaining work, never
/// cancelled.
class DoNothingProgressMonitor final : public IProgressMonitor
{
  public:
    void beginTask(const std::wstring&, int) override
    {
    }
    int getRemainingWork() override
    {
        return 0;
    }
    void worked(int) override
    {
    }
    void completeTask() override
    {
    }
    void setTaskName(const std::wstring&) override
    {
    }
    void setSubtaskName(const std::wstring&) override
    {
    }
    bool isCanceled() override
    {
        return false;
    }
    void setCanceled(bool) override
    {
    }
    void enableCancel(bool) override
    {
    }
};

/// Hands the run's user interface to the UI controller of the wx library.
///
/// The controller is empty until loaded: by InitializeUI in a resumed run, otherwise by
/// the Begin of the layer of product sequence #2 (which hands it over through
/// SetUIController); from then on the same controller serves the second progress display
/// and product sequence #3.
///
/// - CreateUILayerSeq2 makes a wxUILayerSeq2 over this lifecycle, which must outlive it;
///   CreateUILayerSeq3 a wxUILayerSeq3 over the controller of the moment.
/// - CreateProgressMonitor answers a new DoNothingProgressMonitor (the arguments are
///   not used); CloseProgressMonitor and StopProgressMonitor do nothing.
/// - startProgressMonitor answers the controller's monitor, made over a
///   StringFormattingContext of the string resolver (the texts are not used). Without a
///   controller the run ends: assertion "installUIControl", "wxUILifecycle::
///   startProgressMonitor has a NULL installUIControl".
/// - InitializeUI loads the controller, then calls its Begin and SetPageSequenceKey with
///   the saved product property "UIPageSequenceKey" ("_$UIPageSequenceKey" among the
///   saved properties; "" when absent or when there are none).
///
/// Called on the main thread only.
class wxUILifecycle final : public BaseUILifecycle, public IUILifecycle
{
  public:
    wxUILifecycle();
    ~wxUILifecycle() override;

    boost::shared_ptr<IUILayer> CreateUILayerSeq2(
        const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
        const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
        const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
        const boost::shared_ptr<IPropertyResolver>& propertyResolver,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver) override;
    boost::shared_ptr<IUILayer> CreateUILayerSeq3(
        const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
        const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
        const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
        const boost::shared_ptr<IPropertyResolver>& propertyResolver,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver) override;
    boost::shared_ptr<IProgressMonitor> CreateProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver) override;
    void CloseProgressMonitor() override;
    boost::shared_ptr<IProgressMonitor> startProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver) override;
    void StopProgressMonitor() override;
    void InitializeUI(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
                      const boost::shared_ptr<IPropertyProvider>& uiBinaryFolderSource,
                      const boost::shared_ptr<IPropertyProvider>& savedProperties) override;

    /// Replaces the kept controller (the layer of product sequence #2 hands over the one
    /// it loaded).
    void SetUIController(const boost::shared_ptr<IUIController>& controller);
    const boost::shared_ptr<IUIController>& GetUIController() const
    {
        return m_installUIControl;
    }

  private:
    boost::shared_ptr<IUIController> m_installUIControl;
};
