#include "platform/VolumeInfo.h"

#include "platform/ServiceSlot.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace
{
// File systems whose data lives on another machine (statfs f_type magic numbers).
// FUSE is counted with them: it fronts sshfs and other remote stores as often as
// local ones, and a wrong "fixed" is the costlier mistake.
bool IsNetworkFileSystem(unsigned long type)
{
    switch (type)
    {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x564CUL:     // NCP
    case 0x65735546UL: // FUSE
        return true;
    default:
        return false;
    }
}

bool ReadsOne(const std::string& file)
{
    std::ifstream in(file);
    char flag = '0';
    return in && (in >> flag) && flag == '1';
}

// A block device is removable when its disk says so; a partition's own folder has no
// "removable" file, its disk's (the parent folder) has.
bool IsOnRemovableDevice(dev_t device)
{
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    return ReadsOne(base + "/removable") || ReadsOne(base + "/../removable");
}

std::string NearestExisting(std::string path)
{
    struct stat st = {};
    while (!path.empty() && stat(path.c_str(), &st) != 0)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string::size_type slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return path.empty() ? "." : path;
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// A field of the mount table writes space, tab, line feed and backslash as "\ooo" (octal).
std::string UnescapeMountField(const std::string& field)
{
    std::string text;
    for (std::string::size_type i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3]))
        {
            text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            text += field[i];
        }
    }
    return text;
}

bool HoldsPath(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

class RealVolumeInfo final : public IVolumeInfo
{
  public:
    bool GetAvailableBytes(const std::string& folder, std::int64_t& bytes, int& errorCode) override
    {
        struct statvfs info = {};
        if (statvfs(folder.c_str(), &info) != 0)
        {
            errorCode = errno;
            return false;
        }
        bytes = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
        errorCode = 0;
        return true;
    }

    bool IsOnFixedDrive(const std::string& path) override
    {
        const std::string existing = NearestExisting(path);
        struct statfs fs = {};
        struct stat st = {};
        if (statfs(existing.c_str(), &fs) != 0 || stat(existing.c_str(), &st) != 0)
            return false;
        if (IsNetworkFileSystem(static_cast<unsigned long>(fs.f_type)))
            return false;
        return !IsOnRemovableDevice(st.st_dev);
    }

    bool GetMountPoint(const std::string& path, std::string& mountPoint) override
    {
        char* resolved = realpath(NearestExisting(path).c_str(), nullptr);
        if (resolved == nullptr)
            return false;
        const std::string canonical(resolved);
        std::free(resolved);

        std::ifstream table("/proc/self/mountinfo");
        std::string line;
        bool found = false;
        while (std::getline(table, line))
        {
            // Mount id, parent id, device, root within the file system, mount point, ...
            std::istringstream fields(line);
            std::string mountId, parentId, device, root, field;
            if (!(fields >> mountId >> parentId >> device >> root >> field))
                continue;
            const std::string candidate = UnescapeMountField(field);
            // The longest holder wins; of equal ones the later, which is mounted over the earlier.
            if (HoldsPath(candidate, canonical) && (!found || candidate.size() >= mountPoint.size()))
            {
                mountPoint = candidate;
                found = true;
            }
        }
        return found;
    }
};

Platform::ServiceSlot<boost::shared_ptr<IVolumeInfo>>& VolumeSlot()
{
    static Platform::ServiceSlot<boost::shared_ptr<IVolumeInfo>> slot(boost::make_shared<RealVolumeInfo>());
    return slot;
}
} // namespace

boost::shared_ptr<IVolumeInfo> GetVolumeInfo()
{
    return VolumeSlot().Get();
}

boost::shared_ptr<IVolumeInfo> SetVolumeInfo(const boost::shared_ptr<IVolumeInfo>& volumeInfo)
{
    return VolumeSlot().Set(volumeInfo);
}
