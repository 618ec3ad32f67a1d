// The two message dialog providers of a run: the silent one writes each message to the
// log, the GUI one shows a box; CreateMessageDialogProvider picks one for the run.
#pragma once

#include "properties/IMessageDialogProvider.h"

#include <boost/shared_ptr.hpp>

/// Shows nothing: logs the title and the message (Warn for a warning, Error for an
/// error, Info otherwise) and answers the options' default value.
class SilentMessageDialogProvider final : public IMessageDialogProvider
{
  public:
    int ShowMessageDialog(const IMessageDialogOptions& options) override;
};

/// Logs the message, then shows it as a box on the calling thread through a UI session
/// that is never started, and answers the box's answer (-1 when no session could be
/// made).
class GuiMessageDialogProvider final : public IMessageDialogProvider
{
  public:
    int ShowMessageDialog(const IMessageDialogOptions& options) override;
};

/// A SilentMessageDialogProvider when silent, else a GuiMessageDialogProvider. A silent
/// run also switches the whole process to headless message boxes
/// (Platform::SetMessageBoxBackend), so that no box shown directly during the run waits
/// for an answer either.
boost::shared_ptr<IMessageDialogProvider> CreateMessageDialogProvider(bool silent);
