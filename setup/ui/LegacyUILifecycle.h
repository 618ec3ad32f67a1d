// The UI lifecycle of runs with MFC-hosted, legacy or no dialogs: layers from
// CreateUILayer, and each progress display on a UI session of its own.
#pragma once

#include "ui/IUILifecycle.h"

#include <boost/shared_ptr.hpp>

class IUISession;

/// Closes one progress display when its last owner lets it go: the monitor's task is
/// completed, then the session is told to prepare to stop and stopped, which ends the
/// display's UI thread. Either pointer may be null, and is then passed over.
struct CloseProgressMonitorHelper
{
    CloseProgressMonitorHelper(const boost::shared_ptr<IProgressMonitor>& monitor_,
                               const boost::shared_ptr<IUISession>& session_);
    ~CloseProgressMonitorHelper();
    CloseProgressMonitorHelper(const CloseProgressMonitorHelper&) = delete;
    CloseProgressMonitorHelper& operator=(const CloseProgressMonitorHelper&) = delete;

    boost::shared_ptr<IProgressMonitor> monitor;
    boost::shared_ptr<IUISession> session;
};

/// Makes the layers of product sequences #2 and #3 with CreateUILayer and the flags it
/// was made with, and shows each progress display through a new MFC UI session (silent
/// when the run is): the first in mode 1, the second in mode 0.
///
/// States and the methods that move between them:
///
///     NoDisplay --CreateProgressMonitor/startProgressMonitor--> Display
///     Display --CreateProgressMonitor/startProgressMonitor--> Display (the new one)
///     Display --CloseProgressMonitor/StopProgressMonitor--> NoDisplay
///
/// Opening a display while one is open starts the new one first and then closes the
/// old one (unless someone else still holds its helper). Closing with no display does
/// nothing. The session pointer is kept after its display closed, until the next
/// display replaces it or the lifecycle goes. A display still open when the lifecycle
/// is destroyed is closed then.
///
/// Invariant (CheckInvariants): a display is open only over the last session made.
///
/// Called on the main thread only. The monitor answered is the session's proxy (its
/// beginTask and completeTask run on the display's UI thread) and must not be used
/// after its display closed. InitializeUI does nothing.
class LegacyUILifecycle final : public BaseUILifecycle, public IUILifecycle
{
  public:
    LegacyUILifecycle(bool silent, bool newDialogs);
    ~LegacyUILifecycle() override;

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
    /// The first display, in mode 1. The monitor is answered unchecked; the display of
    /// a UI folder without a progress library ignores every call.
    boost::shared_ptr<IProgressMonitor> CreateProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver) override;
    void CloseProgressMonitor() override;
    /// The second display, in mode 0; otherwise as CreateProgressMonitor.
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

    bool IsSilent() const
    {
        return m_silent;
    }
    bool HasNewDialogs() const
    {
        return m_newDialogs;
    }

  private:
    boost::shared_ptr<IUILayer> CreateLayer(
        const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
        const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2,
        const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
        const boost::shared_ptr<IPropertyResolver>& propertyResolver,
        const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider,
        const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver);
    boost::shared_ptr<IProgressMonitor> OpenDisplay(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder, const std::wstring& caption,
        const std::wstring& uiResourcesFolder, const std::wstring& billboardImageName,
        const std::wstring& cancelButtonText, const std::wstring& cancelCaption,
        const std::wstring& cancelResumeText, const std::wstring& cancelMessage,
        const std::wstring& cancelExitSetupText, const boost::shared_ptr<IStringResolver>& stringResolver,
        int mode);
    void CloseDisplay();
    void CheckInvariants() const;

    bool m_silent;
    bool m_newDialogs;
    boost::shared_ptr<IUISession> m_session;
    boost::shared_ptr<CloseProgressMonitorHelper> m_closeHelper;
};
