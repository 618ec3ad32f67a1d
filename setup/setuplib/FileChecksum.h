// The checksum cksum(1) prints for a file at a path, read through the file seam: what the
// record of an engine copy holds for each of its files when the copy is made. The CRC
// itself is the trust layer's (trust/PosixChecksum.h), which the check of a copy uses.
#pragma once

#include "trust/PosixChecksum.h"

#include <string>

/// Reads the regular file at `path` (soft links followed) through the file seam and
/// gives its checksum. False, with `reason` saying why ("<path>: <system's text>", or
/// that it is no regular file), when it cannot be read whole.
bool ChecksumFile(const std::wstring& path, Trust::FileChecksum& checksum, std::wstring& reason);
