/*
 * Wraps getcwd and chdir for wide strings, turning a failure into a log line and an empty string
 * or false. The folder is shared by the whole process, so changing it moves relative paths in
 * every thread.
 */
#include "setuplib/CurrentFolder.h"

#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

std::wstring GetCurrentDir()
{
    // The buffer is the system's path limit; a longer current folder cannot be given.
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        // ERANGE means the path and its terminating null did not fit the buffer.
        if (errno == ERANGE)
            InstallLog::Error(
                L"Failed to get current directory.  Current directory length is greater than MAX_PATH.");
        else
            InstallLog::Error(L"Failed to get current directory. Error code: " + std::to_wstring(errno));
        return std::wstring();
    }
    return ToWideString(buffer.data());
}

bool SetCurrentDir(const std::wstring& folder)
{
    if (::chdir(ToUtf8String(folder).c_str()) == 0)
        return true;
    InstallLog::Error(L"Failed to change current directory to : " + folder + L". Error code: " +
                      std::to_wstring(errno));
    return false;
}
