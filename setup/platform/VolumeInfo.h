// Facts about the volume (file system) that holds a path: free space and whether it
// is a local fixed disk. Behind an interface so tests can describe other volumes.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

class IVolumeInfo
{
  public:
    virtual ~IVolumeInfo() = default;

    /// The bytes an unprivileged caller may still write on the volume of `folder`
    /// (which must exist). False, with the system error number, when it cannot be
    /// examined.
    virtual bool GetAvailableBytes(const std::string& folder, std::int64_t& bytes, int& errorCode) = 0;

    /// True when the path lies on a local, fixed file system: not a network file
    /// system and not a removable device. A path that does not exist yet is judged
    /// by its nearest existing parent; false when nothing can be examined.
    virtual bool IsOnFixedDrive(const std::string& path) = 0;

    /// The mount point of the file system that holds the path (such as "/" or "/home"),
    /// from the process's mount table, with soft links resolved. A path that does not
    /// exist yet is judged by its nearest existing parent. False when the path or the
    /// table cannot be examined.
    virtual bool GetMountPoint(const std::string& path, std::string& mountPoint) = 0;
};

/// The volume facts in use (the real machine unless a test set others). Thread-safe.
boost::shared_ptr<IVolumeInfo> GetVolumeInfo();

/// Replaces the volume facts for the whole process and returns the previous ones; an
/// empty pointer restores the real machine. Thread-safe.
boost::shared_ptr<IVolumeInfo> SetVolumeInfo(const boost::shared_ptr<IVolumeInfo>& volumeInfo);
