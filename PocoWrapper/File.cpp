#include "PocoWrapper/File.h"

#include "platform/FileError.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/DurableFile.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace PocoWrapper
{
namespace
{
void LogQueryFailure(const char* line, const Poco::Exception& exception)
{
    InstallLog::Error(std::string(line));
    LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), 4);
}

// Listings come back sorted so that every choice that depends on their order is the
// same on every file system: by name ignoring case, then by the name's bytes.
struct ListingKey
{
    std::wstring folded;
    std::string bytes;

    explicit ListingKey(const std::string& name) : folded(TowLower(ToWideString(name))), bytes(name)
    {
    }

    bool operator<(const ListingKey& other) const
    {
        return std::tie(folded, bytes) < std::tie(other.folded, other.bytes);
    }
};

template <typename T, typename NameOf> void SortListing(std::vector<T>& entries, NameOf nameOf)
{
    std::vector<std::pair<ListingKey, T>> keyed;
    keyed.reserve(entries.size());
    for (T& entry : entries)
        keyed.emplace_back(ListingKey(nameOf(entry)), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.clear();
    for (auto& item : keyed)
        entries.push_back(std::move(item.second));
}
} // namespace

File::File() = default;

File::File(const std::wstring& path) : Poco::File(ToUtf8String(path))
{
}

File::File(const wchar_t* path) : File(std::wstring(path))
{
}

File::File(const Path& path) : Poco::File(ToUtf8String(path.toString()))
{
}

File::File(const std::string& path) : Poco::File(path)
{
}

File::File(const Poco::File& file) : Poco::File(file)
{
}

std::wstring File::path() const
{
    return ToWideString(Poco::File::path());
}

bool File::isFile() const
{
    try
    {
        return Poco::File::isFile();
    }
    catch (const Poco::FileNotFoundException&)
    {
    }
    catch (const Poco::PathNotFoundException&)
    {
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::isFile", exception);
    }
    catch (...)
    {
    }
    return false;
}

bool File::isDirectory() const
{
    try
    {
        return Poco::File::isDirectory();
    }
    catch (const Poco::FileNotFoundException&)
    {
    }
    catch (const Poco::PathNotFoundException&)
    {
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::isDirectory", exception);
    }
    catch (...)
    {
    }
    return false;
}

bool File::exists() const
{
    try
    {
        // Poco's own test answers false whenever stat() fails, so a path under a folder
        // that cannot be searched would read as absent while it may well be there. Only
        // "no such entry" and "not a folder" on the way mean absent; any other failure
        // is one to log, and the path counts as present. (Poco raises for an empty path.)
        const std::string& native = Poco::File::path();
        if (native.empty())
            return Poco::File::exists();
        struct stat status;
        if (::stat(native.c_str(), &status) == 0)
            return true;
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return false;
        Platform::ThrowFileError(native, error);
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::exists()", exception);
    }
    catch (...)
    {
    }
    return true;
}

bool File::createDirectories(mode_t mode)
{
    try
    {
        const std::string& native = Poco::File::path();
        // As Poco's own, anything at the path is taken as it is (the callers that need a
        // folder ask isDirectory); new folders get the mode asked, whatever the umask.
        struct stat status
        {
        };
        if (::stat(native.c_str(), &status) == 0)
            return true;
        if (const int error = DurableFile::MakeFolders(native, mode, DurableFile::NewFolders::Unflushed))
            Platform::ThrowFileError(native, error);
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::createDirectories", exception);
        return false;
    }
    catch (...)
    {
        return false;
    }
    return exists();
}

bool File::list(std::vector<std::wstring>& names) const
{
    try
    {
        std::vector<std::string> found;
        Poco::File::list(found);
        SortListing(found, [](const std::string& name) { return name; });
        std::vector<std::wstring> wide;
        wide.reserve(found.size());
        for (const std::string& name : found)
            wide.push_back(ToWideString(name));
        names.insert(names.end(), wide.begin(), wide.end());
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::list(vector<string>)", exception);
    }
    catch (...)
    {
    }
    return false;
}

bool File::list(std::vector<File>& files) const
{
    try
    {
        std::vector<Poco::File> found;
        Poco::File::list(found);
        SortListing(found, [](const Poco::File& entry) { return Poco::Path(entry.path()).getFileName(); });
        std::vector<File> wrapped;
        wrapped.reserve(found.size());
        for (const Poco::File& entry : found)
            wrapped.emplace_back(entry);
        files.insert(files.end(), wrapped.begin(), wrapped.end());
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        LogQueryFailure("Poco exception caught in File::list(vector<File>)", exception);
    }
    catch (...)
    {
    }
    return false;
}
} // namespace PocoWrapper
