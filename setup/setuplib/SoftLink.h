// A soft link that the engine makes for the length of a run and that removes itself.
#pragma once

#include <string>

/// One soft link made by Create; the destructor deletes it. On this platform every
/// link is a symbolic link: there are no junctions, so the junction fallback of a
/// failed symbolic link always ends in "not made". Make one link per object.
class SoftLink
{
  public:
    SoftLink() = default;
    /// Deletes the link made by Create, if any, and logs whether that worked. Only a
    /// soft link is ever removed here, never what it points to, nor anything that
    /// has taken the link's place.
    ~SoftLink();
    SoftLink(const SoftLink&) = delete;
    SoftLink& operator=(const SoftLink&) = delete;

    /// Makes `linkPath` a soft link to `targetPath`, logging each step at info level.
    /// False when either path is empty or the link could not be made.
    bool Create(const std::wstring& linkPath, const std::wstring& targetPath);

    /// Makes a soft link to `targetPath` at the first of baseName.extension,
    /// baseName.1.extension, ... in `folder` that the link's own making finds free
    /// (MakeUniqueLink: a name anything holds is never followed nor tried again), logging
    /// each step at info level as Create does. False when no link could be made.
    bool CreateAtFreeName(const std::wstring& folder, const std::wstring& baseName,
                          const std::wstring& extension, const std::wstring& targetPath);

    /// The link made, as rebuilt by PocoWrapper::Path; empty until one was made.
    const std::wstring& LinkPath() const
    {
        return m_linkPath;
    }
    bool IsSymlink() const
    {
        return m_isSymlink;
    }

  private:
    std::wstring m_linkPath;
    bool m_isSymlink = false;
};
