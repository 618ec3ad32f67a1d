// A message dialog provider that shows nothing: it keeps what each dialog would show
// and answers the dialog's default.
#pragma once

#include "properties/IMessageDialogProvider.h"

#include <string>
#include <vector>

namespace testsupport
{
/// One dialog as it reached the provider.
struct RecordedMessageDialog
{
    std::wstring title;
    std::wstring message;
    MessageDialogType type = 0;
    std::vector<std::wstring> values;
    int defaultValue = 0;
};

/// Held by boost::shared_ptr like every provider; destroyed through its own type.
class RecordingMessageDialogProvider final : public IMessageDialogProvider
{
  public:
    int ShowMessageDialog(const IMessageDialogOptions& options) override
    {
        dialogs.push_back(RecordedMessageDialog{options.GetTitle(), options.GetMessage(), options.GetType(),
                                                options.GetValues(), options.GetDefaultValue()});
        return options.GetDefaultValue();
    }

    std::vector<RecordedMessageDialog> dialogs;
};
} // namespace testsupport
