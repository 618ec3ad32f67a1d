/*
 * Reports errors of the run through its message dialogs. Each function takes the dialog provider
 * and the string resolver from the run's InstallData and passes them on to a dialog helper with
 * the message id.
 */
#include "velmora/main/DriverMessages.h"

#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "ui/MessageDialogHelper.h"

void ShowInternalErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId)
{
    // Comes first because the pointer is dereferenced in the next statement.
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                     L"#InternalError.title#", messageId);
}

void ShowFatalMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    // No title is passed here, so the helper supplies it.
    ShowFatalErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                          messageId);
}

void ShowTitledErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring titleId,
                            std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(), titleId,
                     messageId);
}
