/*
 * Holds the contents of one message dialog as plain values: setters copy in and getters return
 * copies, so changing a returned label list leaves the options as they were. Nothing is checked or
 * resolved here, so an unknown type or default value reaches the provider unchanged.
 */
#include "ui/MessageDialogOptions.h"

std::wstring MessageDialogOptions::GetTitle() const
{
    return m_title;
}

std::wstring MessageDialogOptions::GetMessage() const
{
    return m_message;
}

MessageDialogType MessageDialogOptions::GetType() const
{
    return m_type;
}

std::vector<std::wstring> MessageDialogOptions::GetValues() const
{
    return m_values;
}

int MessageDialogOptions::GetDefaultValue() const
{
    return m_defaultValue;
}

void MessageDialogOptions::SetTitle(const std::wstring& title)
{
    m_title = title;
}

void MessageDialogOptions::SetMessage(const std::wstring& message)
{
    m_message = message;
}

void MessageDialogOptions::SetType(MessageDialogType type)
{
    m_type = type;
}

void MessageDialogOptions::SetValues(const std::vector<std::wstring>& values)
{
    m_values = values;
}

void MessageDialogOptions::SetDefaultValue(int defaultValue)
{
    m_defaultValue = defaultValue;
}
