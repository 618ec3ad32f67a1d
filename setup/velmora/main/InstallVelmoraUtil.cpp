#include "velmora/main/InstallVelmoraUtil.h"

#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "ui/MessageDialogHelper.h"

void ShowInternalErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                     L"#InternalError.title#", messageId);
}
