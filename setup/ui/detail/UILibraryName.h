// The one rule for the library names that dialog declarations give (validator, dialog,
// page and controller libraries): a name only ever names a file directly inside the UI
// binary folder.
#pragma once

#include <string>

namespace UILibraryName
{
/// True when the name holds no "/", "\" or NUL. The platform's library suffix is then
/// appended, so even "." and ".." name files inside the folder.
inline bool IsPlainFileName(const std::wstring& name)
{
    return name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

/// The name with each NUL written as "\0", for a log line (the log would end the line at
/// the NUL).
inline std::wstring Printable(const std::wstring& name)
{
    std::wstring printable;
    for (const wchar_t c : name)
    {
        if (c == L'\0')
            printable += L"\\0";
        else
            printable += c;
    }
    return printable;
}
} // namespace UILibraryName
