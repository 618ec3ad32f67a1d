/*
 * Joins error text and statement into the base class's message, and keeps a copy of each for the
 * getters.
 */
#include "velmora/manifest/ManifestAccessException.h"

// Statement "COMMIT" with error "disk full" gives "Manifest access failed: disk full (statement:
// COMMIT)".
ManifestAccessException::ManifestAccessException(const std::wstring& statement,
                                                 const std::wstring& errorMessage)
    : InstallException(Code,
                       L"Manifest access failed: " + errorMessage + L" (statement: " + statement + L")"),
      m_statement(statement), m_errorMessage(errorMessage)
{
}

ManifestAccessException::ManifestAccessException(const ManifestAccessException& other) = default;

ManifestAccessException& ManifestAccessException::operator=(const ManifestAccessException& other) = default;

ManifestAccessException::~ManifestAccessException() = default;
