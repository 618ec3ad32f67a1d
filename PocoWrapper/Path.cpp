/*
 * Converts wide text to UTF-8 on the way into Poco::Path and converts its text answers back to
 * wide. The calls that change a path run Poco's version, then return this object as the wrapper
 * type, so a chain of calls keeps the wide-text methods. parent, absolute and forDirectory instead
 * wrap Poco's result in a new object.
 */
#include "PocoWrapper/Path.h"

#include "setuplib/StringConversion.h"

namespace PocoWrapper
{
Path::Path() = default;

Path::Path(const std::wstring& path) : Poco::Path(ToUtf8String(path))
{
}

// path must not be null, since a std::wstring is built from it unchecked.
Path::Path(const wchar_t* path) : Path(std::wstring(path))
{
}

Path::Path(const Poco::Path& path) : Poco::Path(path)
{
}

Path::Path(const Poco::Path& parent, const std::wstring& fileName)
    : Poco::Path(parent, ToUtf8String(fileName))
{
}

Path& Path::assign(const std::wstring& path)
{
    Poco::Path::assign(ToUtf8String(path));
    return *this;
}

Path& Path::assign(const wchar_t* path)
{
    return assign(std::wstring(path));
}

Path& Path::assign(const Poco::Path& path)
{
    Poco::Path::assign(path);
    return *this;
}

std::wstring Path::toString() const
{
    return ToWideString(Poco::Path::toString());
}

Path& Path::makeDirectory()
{
    Poco::Path::makeDirectory();
    return *this;
}

Path& Path::makeFile()
{
    Poco::Path::makeFile();
    return *this;
}

Path& Path::makeAbsolute()
{
    // Poco asks the system for the current directory before it looks whether the path
    // needs one; the model cache keys every folder lookup with this call.
    if (!isAbsolute())
        Poco::Path::makeAbsolute();
    return *this;
}

std::wstring Path::getDevice() const
{
    return ToWideString(Poco::Path::getDevice());
}

std::wstring Path::directory(int n) const
{
    // When n equals depth(), Poco answers the file name instead of a directory.
    return ToWideString(Poco::Path::directory(n));
}

Path& Path::setFileName(const std::wstring& name)
{
    Poco::Path::setFileName(ToUtf8String(name));
    return *this;
}

std::wstring Path::getFileName() const
{
    return ToWideString(Poco::Path::getFileName());
}

// Poco splits the file name at its last dot: "a.tar.gz" has the base name "a.tar" and the
// extension "gz", without the dot.
std::wstring Path::getBaseName() const
{
    return ToWideString(Poco::Path::getBaseName());
}

std::wstring Path::getExtension() const
{
    return ToWideString(Poco::Path::getExtension());
}

Path Path::parent() const
{
    return Path(Poco::Path::parent());
}

Path Path::absolute() const
{
    return Path(Poco::Path::absolute());
}

Path Path::forDirectory(const std::wstring& path)
{
    return Path(Poco::Path::forDirectory(ToUtf8String(path)));
}

std::wstring Path::temp()
{
    return ToWideString(Poco::Path::temp());
}
} // namespace PocoWrapper
