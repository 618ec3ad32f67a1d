// The UI session: a UI thread of its own that runs dialogs and the progress display for
// the main thread, and the message box shown on the calling thread.
#pragma once

#include "model/IProduct.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IMessageDialogOptions;
class IProductContext;
class IProgressMonitor;
class IPropertyAttributeProvider;
class IPropertyResolver;
class IStringResolver;

namespace InstallModel
{
class IDialogRef;
} // namespace InstallModel

/// A UI session: created not started, started once, stopped once, then destroyed.
/// Destroying a session does not stop its thread, so its owner calls PrepareStop and
/// Stop first. RunDialog and the monitor of GetProgressMonitor need a started session;
/// ShowMessageBox does not. Called on the main thread; the session's own thread runs the
/// requests while the caller waits.
class IUISession
{
  public:
    virtual ~IUISession() = default;

    /// Starts the UI thread and returns once its queue is open, so a request posted right
    /// after is never lost. Answers 0.
    virtual int Start() = 0;
    /// Ends the UI thread and waits for it, logging whether it ended properly. Answers 0.
    virtual int Stop() = 0;
    /// The progress display from the UI library in `uiBinaryFolder` (or a silent monitor
    /// in a silent session), behind a proxy that runs beginTask and completeTask on the
    /// UI thread. The engine folder is not used.
    virtual boost::shared_ptr<IProgressMonitor> GetProgressMonitor(
        const std::wstring& engineFolder, const std::wstring& uiBinaryFolder,
        const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
        const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
        const std::wstring& cancelCaption, const std::wstring& cancelResumeText,
        const std::wstring& cancelMessage, const std::wstring& cancelExitSetupText,
        const boost::shared_ptr<IStringResolver>& stringResolver, int mode) = 0;
    /// Called right before Stop. Answers 0.
    virtual int PrepareStop() = 0;
    /// Runs one old-style dialog on the UI thread and answers 0 next, 1 back or 2 cancel.
    /// `extra` is held by the dialog's context and used by none of its operations. What
    /// the dialog's run throws on the UI thread is thrown again here, on the caller's.
    virtual int RunDialog(boost::shared_ptr<IProductContext> productContext,
                          boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                          boost::shared_ptr<InstallModel::IDialogRef> dialogRef,
                          boost::shared_ptr<void> extra,
                          boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                          boost::shared_ptr<IPropertyResolver> propertyResolver) = 0;
    /// Shows a modal box on the calling thread with the options' buttons and answers the
    /// index of the chosen one, -1 when the box was closed without a choice, or the
    /// options' default value when the box answered something unexpected. One box at a
    /// time in the process.
    virtual int ShowMessageBox(const IMessageDialogOptions& options) = 0;

  protected:
    IUISession() = default;
    IUISession(const IUISession&) = default;
    IUISession& operator=(const IUISession&) = default;
};
