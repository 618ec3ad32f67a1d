// Readable C++ type names for log lines.
#pragma once

#include <string>

namespace Platform
{
/// "N4Poco21FileNotFoundExceptionE" -> "Poco::FileNotFoundException"; a name that
/// does not demangle is returned as given.
std::string DemangleTypeName(const char* mangled);
} // namespace Platform
