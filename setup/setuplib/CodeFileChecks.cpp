/*
 * Makes a path absolute by joining text alone, so dot segments in it stay unresolved.
 */
#include "setuplib/CodeFileChecks.h"

#include "setuplib/CurrentFolder.h"
#include "setuplib/StringConversion.h"

std::string TrustCheckPath(const std::wstring& path)
{
    const std::string text = ToUtf8String(path);
    if (!text.empty() && text[0] == '/')
        return text;
    const std::string current = ToUtf8String(GetCurrentDir());
    // An unreadable current folder is empty here and leaves the path relative; at "/", "tmp" gives
    // "/tmp".
    return current.empty() || current.back() == '/' ? current + text : current + "/" + text;
}
