/*
 * Answers message dialogs either from the log alone or with a real box. Both providers first log
 * the message, at a level taken from its type; the silent one then returns the default value,
 * while the GUI one asks a short-lived UI session to show the box.
 */
#include "ui/MessageDialogProviders.h"

#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "ui/MFCUISession.h"

#include <boost/make_shared.hpp>
#include <memory>
#include <string>

namespace
{
// A type outside 0..3, negatives included.
bool IsRecognisedType(MessageDialogType type)
{
    // True for 0 to 3. One unsigned comparison covers both ends: -1 becomes a huge number and
    // fails like 4 does.
    return static_cast<unsigned int>(type) <= static_cast<unsigned int>(MessageDialogTypes::Default);
}

void LogUnrecognisedMessage(const std::wstring& title, const std::wstring& message)
{
    InstallLog::Error(L"MessageDialog title:   " + title);
    InstallLog::Error(L"MessageDialog message: " + message);
    InstallLog::Error(L"");
    InstallLog::Error(L"Note! Unrecognized message dialog message type. ");
}

InstallLog::LogLevel LevelOf(MessageDialogType type)
{
    if (type == MessageDialogTypes::Warning)
        return InstallLog::WarnLevel;
    if (type == MessageDialogTypes::Error)
        return InstallLog::ErrorLevel;
    return InstallLog::InfoLevel;
}
} // namespace

int SilentMessageDialogProvider::ShowMessageDialog(const IMessageDialogOptions& options)
{
    const MessageDialogType type = options.GetType();
    if (IsRecognisedType(type))
    {
        // A person reads a box as its title and message, not as the log's two lines.
        const std::wstring title = options.GetTitle();
        const std::wstring message = options.GetMessage();
        InstallLog::Write(LevelOf(type), L"MessageDialog title:   " + title, L"");
        // Title "Setup" and message "Disk full" give "Setup: Disk full" as the last argument; an
        // empty title leaves the message alone, without a stray colon.
        InstallLog::Write(LevelOf(type), L"MessageDialog message: " + message,
                          title.empty() ? message : title + L": " + message);
    }
    else
    {
        LogUnrecognisedMessage(options.GetTitle(), options.GetMessage());
    }
    return options.GetDefaultValue();
}

int GuiMessageDialogProvider::ShowMessageDialog(const IMessageDialogOptions& options)
{
    const MessageDialogType type = options.GetType();
    if (IsRecognisedType(type))
    {
        // Where the box is shown on the terminal, the message stands there once: in the box.
        if (Platform::GetMessageBoxBackend()->ShowsOnTerminal())
            InstallLog::Write(LevelOf(type), options.GetMessage(), L"");
        else
            InstallLog::Write(LevelOf(type), options.GetMessage());
    }
    else
        LogUnrecognisedMessage(options.GetTitle(), options.GetMessage());

    // Not started, as ShowMessageBox works on the calling thread; deleting the session therefore
    // leaves no UI thread behind.
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    if (!session)
    {
        InstallLog::Error(L"Could not get UI Session.");
        // The same answer as a box that was cancelled, so callers cannot tell the two apart.
        return -1;
    }
    // A message of unrecognised type is still shown, with a note about the type above its text.
    return session->ShowMessageBox(options);
}

boost::shared_ptr<IMessageDialogProvider> CreateMessageDialogProvider(bool silent)
{
    if (silent)
    {
        // Affects the whole process, and a later call with silent false does not switch it back.
        Platform::SetMessageBoxBackend(Platform::CreateHeadlessMessageBoxBackend());
        return boost::make_shared<SilentMessageDialogProvider>();
    }
    return boost::make_shared<GuiMessageDialogProvider>();
}
