// A wide-text face on Poco::Path: wide arguments go in as UTF-8, results come back wide.
#pragma once

#include <Poco/Path.h>
#include <string>

namespace PocoWrapper
{
/// A Poco::Path built from and answering in wide text. Adds no data: the path is parsed
/// and kept by Poco::Path in the platform's native style, so Poco's read-only queries
/// (depth, isAbsolute, ...) may be called on it directly.
class Path : public Poco::Path
{
  public:
    Path();
    Path(const std::wstring& path);
    /// Without this a literal would also match Poco::Path(bool) through the base.
    Path(const wchar_t* path);
    Path(const Poco::Path& path);
    /// parent read as a folder, fileName as its last component.
    Path(const Poco::Path& parent, const std::wstring& fileName);

    Path& assign(const std::wstring& path);
    Path& assign(const wchar_t* path);
    Path& assign(const Poco::Path& path);

    std::wstring toString() const;

    Path& makeDirectory();
    Path& makeFile();
    /// Resolves a relative path against the current directory.
    Path& makeAbsolute();

    /// The drive letter without its colon; always empty on this platform.
    std::wstring getDevice() const;
    /// The n-th directory name, counted from 0 at the top (Poco raises
    /// Poco::RangeException past depth()).
    std::wstring directory(int n) const;

    Path& setFileName(const std::wstring& name);
    std::wstring getFileName() const;
    std::wstring getBaseName() const;
    std::wstring getExtension() const;

    Path parent() const;
    Path absolute() const;

    /// The path read as a folder even without a trailing separator.
    static Path forDirectory(const std::wstring& path);
    /// The system's temporary folder (TMPDIR, else /tmp), ending in a separator.
    static std::wstring temp();
};
} // namespace PocoWrapper
