/*
 * Each exception passes its text to InstallException along with its class's Code and keeps a copy
 * for GetText.
 */
#include "velmora/main/EngineExceptions.h"

FileNotFoundException::FileNotFoundException(const std::wstring& fileName)
    : InstallException(Code, fileName), m_text(fileName)
{
}

FileNotFoundException::~FileNotFoundException() = default;

std::wstring FileNotFoundException::GetText() const
{
    return m_text;
}

NotEnoughArgumentException::NotEnoughArgumentException(const std::wstring& optionName)
    : InstallException(Code, optionName), m_text(optionName)
{
}

NotEnoughArgumentException::~NotEnoughArgumentException() = default;

std::wstring NotEnoughArgumentException::GetText() const
{
    return m_text;
}

// Nothing here strips the leading "-", so the thrower must pass the text without it.
InvalidArgumentException::InvalidArgumentException(const std::wstring& argument)
    : InstallException(Code, argument), m_text(argument)
{
}

InvalidArgumentException::~InvalidArgumentException() = default;

std::wstring InvalidArgumentException::GetText() const
{
    // Returned by value, so the text outlives the exception.
    return m_text;
}
