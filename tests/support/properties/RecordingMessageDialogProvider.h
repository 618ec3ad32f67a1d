// A message dialog provider that shows nothing: it keeps what each dialog would show
// and answers from a script, or the dialog's default.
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
        if (answers.empty())
            return options.GetDefaultValue();
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<RecordedMessageDialog> dialogs;
    /// The answers of the next dialogs, in order; a dialog past them answers its default.
    std::vector<int> answers;
};
} // namespace testsupport
