// What the volume under a path offers the engine: enough free space, and whether it is a
// local fixed disk.
#pragma once

#include <cstdint>
#include <string>

/// True when the bytes available to the caller on the volume of the path's folder
/// (the path without its file name, made absolute) are at least `required`; false
/// when the volume cannot be examined (for example, the folder does not exist).
bool HasEnoughDiskSpace(const std::wstring& path, std::int64_t required);

/// True when the path lies on a local fixed disk (not a network file system, not a
/// removable device).
bool IsOnFixedDrive(const std::wstring& path);
