// The engine's own exceptions for bad command lines and property files, each holding
// the one text that tells what was wrong.
#pragma once

#include "platform/InstallException.h"

#include <string>

/// A file named on the command line (a response file) that is missing or unreadable.
/// Code 1; the text is the file name as it was given.
class FileNotFoundException : public InstallException
{
  public:
    static const int Code = 1;

    explicit FileNotFoundException(const std::wstring& fileName);
    ~FileNotFoundException() override;

    std::wstring GetText() const;

  private:
    std::wstring m_text;
};

/// An option given as the last argument without the value it takes. Code 2; the text
/// is the option's name without its "-".
class NotEnoughArgumentException : public InstallException
{
  public:
    static const int Code = 2;

    explicit NotEnoughArgumentException(const std::wstring& optionName);
    ~NotEnoughArgumentException() override;

    std::wstring GetText() const;

  private:
    std::wstring m_text;
};

/// An argument beginning with "-" that names no option. Code 3; the text is the
/// argument after its leading "-".
class InvalidArgumentException : public InstallException
{
  public:
    static const int Code = 3;

    explicit InvalidArgumentException(const std::wstring& argument);
    ~InvalidArgumentException() override;

    std::wstring GetText() const;

  private:
    std::wstring m_text;
};
