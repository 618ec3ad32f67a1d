/*
 * Encodes the wide message to UTF-8 once, at construction, so what() has nothing to allocate and
 * returns a pointer into the exception's own string.
 */
#include "platform/InstallException.h"

#include "platform/Utf8Codec.h"

InstallException::InstallException(int code, const std::wstring& message)
    : m_code(code), m_message(message), m_what(Platform::EncodeUtf8(message.data(), message.size()))
{
}

InstallException::InstallException(const InstallException& other) = default;

InstallException& InstallException::operator=(const InstallException& other) = default;

const char* InstallException::what() const noexcept
{
    return m_what.c_str();
}
