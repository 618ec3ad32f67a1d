// The scratch file a manifest file is built in before a name readers know is given to
// it. Private to the manifest library.
#pragma once

#include <string>

namespace ManifestScratch
{
/// Removes the scratch file `path` and the files SQLite keeps beside it ("-journal",
/// "-wal", "-shm"), each through the file seam, best effort: what an earlier attempt
/// left.
void RemoveFiles(const std::string& path);

/// Creates `path` empty with mode 0600, never over an existing entry nor through a soft
/// link, unflushed (nobody opens a scratch file before it is renamed): private from its
/// first byte, as SQLite gives its log files the database's mode. 0, or the error number.
int CreatePrivate(const std::string& path);

} // namespace ManifestScratch
