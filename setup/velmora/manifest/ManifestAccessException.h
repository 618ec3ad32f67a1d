// The manifest library's report of a failed database access.
#pragma once

#include "platform/InstallException.h"

#include <string>

/// Thrown by every manifest operation that the database refused. Both texts are safe to
/// log: the statement is the SQL as prepared, with "?N" placeholders where the values go
/// (never the values, which may be secret), and the error text is the database's own.
class ManifestAccessException : public InstallException
{
  public:
    /// The code every manifest access failure carries.
    static const int Code = 4;

    ManifestAccessException(const std::wstring& statement, const std::wstring& errorMessage);
    ManifestAccessException(const ManifestAccessException& other);
    ManifestAccessException& operator=(const ManifestAccessException& other);
    ~ManifestAccessException() override;

    /// The failing statement, with placeholders.
    const std::wstring& getStatement() const
    {
        return m_statement;
    }
    /// The database's error text.
    const std::wstring& getErrorMessage() const
    {
        return m_errorMessage;
    }

  private:
    std::wstring m_statement;
    std::wstring m_errorMessage;
};
