/*
 * Both checks pass a UTF-8 path to the volume-info object; the space check first cuts it to its
 * folder, the drive check passes it whole.
 */
#include "setuplib/VolumeChecks.h"

#include "PocoWrapper/Path.h"
#include "platform/VolumeInfo.h"
#include "setuplib/StringConversion.h"

bool HasEnoughDiskSpace(const std::wstring& path, std::int64_t required)
{
    PocoWrapper::Path folder(path);
    // The last part counts as a file name unless a separator follows: "/opt/app" asks about
    // "/opt/", "/opt/app/" about itself.
    folder.setFileName(L"");
    folder.makeAbsolute();
    folder.makeDirectory();
    std::int64_t available = 0;
    int errorCode = 0;
    if (!GetVolumeInfo()->GetAvailableBytes(ToUtf8String(folder.toString()), available, errorCode))
        return false;
    return available >= required;
}

bool IsOnFixedDrive(const std::wstring& path)
{
    return GetVolumeInfo()->IsOnFixedDrive(ToUtf8String(path));
}
