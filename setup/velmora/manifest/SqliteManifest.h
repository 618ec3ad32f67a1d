// Opens install manifests: SQLite databases of the engine's own schema.
#pragma once

#include "velmora/manifest/IManifestDB.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The manifest library's entry point.
///
/// A manifest is one SQLite file in write-ahead-log mode with synchronous FULL, so each
/// committed savepoint survives a crash of the process or the machine. Its schema
/// version is kept in PRAGMA user_version. A file the library creates is readable and
/// writable by its owner only (mode 0600), as are its log files: a working manifest may
/// hold hidden property values while a transaction is open. Deleted rows are
/// overwritten in the file.
class SqliteManifest
{
  public:
    enum ManifestOpenType
    {
        /// Opens an existing manifest; never creates a file.
        OpenExisting = 0,
        /// Opens a manifest, creating a missing file (and its folders) that then answers
        /// the installiverse id given here. An existing manifest keeps its own id.
        OpenOrCreate = 1
    };

    /// A handle on the manifest at path. Empty, with one Error line naming the path and
    /// the reason, when the file is missing (and may not be created), is no database, or
    /// holds another database than a manifest. Every handle opened on one file shares
    /// one connection (IManifestDB).
    static boost::shared_ptr<IManifestDB> GetSqliteManifest(const std::wstring& path,
                                                            ManifestOpenType openType,
                                                            const std::wstring& installiverseId);
};
