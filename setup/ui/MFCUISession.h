// The UI session of the legacy layer and of the legacy lifecycle's progress display,
// and the message box it shows on the calling thread.
#pragma once

#include "ui/IUISession.h"

class MFCUIThread;

/// A session over one UI thread, started and stopped by its owner; not thread-safe (the
/// main thread calls it). A session that was never started still shows message boxes.
///
/// It has no destructor of its own: destroying a session does not stop its thread (the
/// thread object is left to the process), so owners call PrepareStop and Stop first.
/// Starting a started session fails an assertion; Stop, RunDialog or a progress task of a
/// session that is not started fail the assertion "ret != 0" of the failed post.
class MFCUISession final : public IUISession
{
  public:
    explicit MFCUISession(bool silent);

    int Start() override;
    int Stop() override;
    boost::shared_ptr<IProgressMonitor> GetProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder,
        const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
        const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
        const std::wstring& cancelCaption, const std::wstring& cancelResumeText,
        const std::wstring& cancelMessage, const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver, int mode) override;
    int PrepareStop() override;
    int RunDialog(boost::shared_ptr<IProductContext> productContext,
                  boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                  boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                  boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                  boost::shared_ptr<IPropertyResolver> propertyResolver) override;
    int ShowMessageBox(const IMessageDialogOptions& options) override;

  private:
    MFCUIThread* m_thread = nullptr;
    bool m_silent;
};

/// A new session, not started, owned by the caller (who wraps it in a shared pointer or
/// deletes it); null when none could be made.
IUISession* CreateMFCUISession(bool silent);
