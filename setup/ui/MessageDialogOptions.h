// The contents of one message dialog, filled by the engine and shown by the run's
// message dialog provider.
#pragma once

#include "properties/IMessageDialogOptions.h"

#include <string>
#include <vector>

/// Options with a setter per field. New options have an empty title and message, type
/// MessageDialogTypes::Default (3), no labels and the default value 0.
class MessageDialogOptions final : public IMessageDialogOptions
{
  public:
    MessageDialogOptions() = default;

    std::wstring GetTitle() const override;
    std::wstring GetMessage() const override;
    MessageDialogType GetType() const override;
    std::vector<std::wstring> GetValues() const override;
    int GetDefaultValue() const override;

    void SetTitle(const std::wstring& title);
    void SetMessage(const std::wstring& message);
    void SetType(MessageDialogType type);
    void SetValues(const std::vector<std::wstring>& values);
    void SetDefaultValue(int defaultValue);

  private:
    std::wstring m_title;
    std::wstring m_message;
    MessageDialogType m_type = MessageDialogTypes::Default;
    std::vector<std::wstring> m_values;
    int m_defaultValue = 0;
};
