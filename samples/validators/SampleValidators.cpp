// "SampleValidators": the checks of the sample media's dialogs, through the older-style
// entry point "ValidatorsDispatch", by function name:
//
//   InstallFolder   the checked property names a folder the installation can use: a full
//                   path (it begins with "/"), short enough for its file system, that the
//                   user may create (or that exists as a folder the user may write), and
//                   that is neither the media's folder nor inside the set-up's engine
//                   folder (the installation would copy the set-up over itself). The
//                   engine refuses such a folder too, but only after the last dialog; a
//                   dialog that checks it asks again at once.
//
// A refused folder answers 1 with the reason in the output: a UI string id ("#FolderCheck.
// relative#" and the like) that the dialog's message puts in place of
// "[$validator.output]", followed by the path the reason names where there is one. The
// product's texts hold what each id says, in every language. An empty value passes: the
// dialog's required-property check reports it.
//
// A plug-in, not engine code: it sees only the entry-point header and the interface it
// includes. Never lets an exception escape.
#include "PluginUtf8.h"
#include "ui/ValidatorEntryPoint.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using pluginsupport::FromUtf8;
using pluginsupport::ToUtf8;

/// The engine folder of the running engine: "$velmora$folder".
const wchar_t* const EngineFolderProperty = L"$velmora$folder";

/// The folder as the engine reads an install folder: "\" is a separator too, blanks
/// around the text do not count.
std::wstring Normalized(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == L'\\')
            c = L'/';
    const std::wstring::size_type first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

/// The nearest part of the path that exists (the path itself when it does); "/" at worst.
fs::path NearestExisting(fs::path path)
{
    std::error_code error;
    while (path.has_relative_path() && !fs::exists(fs::symlink_status(path, error)))
        path = path.parent_path();
    return path.empty() ? fs::path("/") : path;
}

long Limit(const fs::path& existing, int name, long fallback)
{
    const long limit = pathconf(existing.c_str(), name);
    return limit > 0 ? limit : fallback;
}

/// The folder as the file system reaches it: soft links of the part that exists resolved,
/// "." and ".." taken out, no trailing separator.
fs::path Resolved(const fs::path& folder)
{
    std::error_code error;
    fs::path path = fs::weakly_canonical(folder, error);
    if (error)
        path = folder.lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

bool IsSameOrInside(const fs::path& path, const fs::path& folder)
{
    auto part = path.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++part)
        if (part == path.end() || *part != *it)
            return false;
    return true;
}

/// Why the installation cannot use the folder; "" when it can.
std::wstring WhyRefused(const std::wstring& value, const std::wstring& engineFolder)
{
    const std::wstring folderText = Normalized(value);
    if (folderText.empty())
        return std::wstring();
    if (folderText[0] != L'/' || folderText.find_first_not_of(L'/') == std::wstring::npos)
        return L"#FolderCheck.relative#";

    const std::string utf8 = ToUtf8(folderText);
    const fs::path folder = fs::path(utf8).lexically_normal();
    const fs::path existing = NearestExisting(folder);
    // PATH_MAX counts the terminating NUL.
    if (static_cast<long>(utf8.size()) >= Limit(existing, _PC_PATH_MAX, PATH_MAX))
        return L"#FolderCheck.tooLong#";
    const long nameMax = Limit(existing, _PC_NAME_MAX, NAME_MAX);
    for (const fs::path& name : folder)
        if (static_cast<long>(name.native().size()) > nameMax)
            return L"#FolderCheck.tooLong#";

    std::error_code error;
    if (!fs::is_directory(existing, error))
        return L"#FolderCheck.notFolder# " + FromUtf8(existing.string());
    if (access(existing.c_str(), W_OK | X_OK) != 0)
        return L"#FolderCheck.notWritable# " + FromUtf8(existing.string());

    if (!engineFolder.empty())
    {
        const fs::path engine = Resolved(fs::path(ToUtf8(engineFolder)));
        const fs::path resolved = Resolved(folder);
        // The media's launcher lies beside the engine folder: a root there is the media's
        // own folder, into which the installation would copy the launcher over itself.
        if (IsSameOrInside(resolved, engine) || resolved == engine.parent_path())
            return L"#FolderCheck.media#";
    }
    return std::wstring();
}
} // namespace

VELMORA_VALIDATORS_DISPATCH
{
    // The check needs no argument: it reads the folder and the engine's own folder.
    static_cast<void>(arguments);
    try
    {
        if (*function != L"InstallFolder")
            return 7;
        const std::wstring why =
            WhyRefused(properties->getValue(*propertyId), properties->getValue(EngineFolderProperty));
        *output = why;
        return why.empty() ? 0 : 1;
    }
    catch (...)
    {
        return 3;
    }
}
