// Base class of the engine's own exceptions: an integer code and a wide message.
#pragma once

#include <exception>
#include <string>

class InstallException : public std::exception
{
  public:
    explicit InstallException(int code, const std::wstring& message = std::wstring());
    InstallException(const InstallException& other);
    InstallException& operator=(const InstallException& other);
    ~InstallException() override = default;

    int getCode() const
    {
        return m_code;
    }
    const std::wstring& getMessage() const
    {
        return m_message;
    }

    /// The message as UTF-8.
    const char* what() const noexcept override;

  private:
    int m_code;
    std::wstring m_message;
    std::string m_what;
};
