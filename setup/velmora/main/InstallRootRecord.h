// What an install root's own files say of it, read without opening its manifests for a
// run: whose root it is, whether products are installed there or a transaction is in
// progress, and whether only what an interrupted removal leaves is there. The driver reads
// it to find a root the registry lost and to finish a removal a run was cut off in.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IManifestDB;

/// What ReadInstallRootRecord found under a root.
struct InstallRootRecord
{
    /// The current manifest's file is there.
    bool manifestExists = false;
    /// The current manifest was opened and read (its facts below are known).
    bool manifestRead = false;
    /// The installiverse the manifest belongs to; "" when it was not read.
    std::wstring installiverseId;
    /// The manifest records install entries or installed DUs.
    bool holdsInstalledProducts = false;
    /// The manifest's last transaction is neither committed nor abandoned.
    bool transactionInProgress = false;
    /// Neither manifest is there, the install-data folder is, and the root holds nothing
    /// but the bootstrapper copy, the install-data folder with its mark and at most the
    /// engine copy and the logs, and empty folders (only empty folders and the mark
    /// without the bootstrapper copy; never the bootstrapper copy without the mark): what
    /// a removal of the root leaves when it was cut off, or one of its steps failed, after
    /// its manifests went.
    bool onlyRemovalRemains = false;
    /// The installed engine copy is there (a folder).
    bool hasEngineCopy = false;
};

/// Reads the root's record; a path that names no folder there has an empty one. A
/// manifest that cannot be read is logged at Error level and counted as holding products
/// (nothing is removed on its word). Never throws.
InstallRootRecord ReadInstallRootRecord(const std::wstring& installRoot);

/// Whether the record shows a root of the installiverse with products installed.
bool HoldsProductsOf(const InstallRootRecord& record, const std::wstring& installiverseId);

/// True when the manifest records no install entry, no installed DU and no transaction
/// in progress (its last transaction is committed, or it has none): the state a
/// committed uninstallation of everything leaves. May throw ManifestAccessException.
bool RecordsNothingInstalled(const boost::shared_ptr<IManifestDB>& manifest);

/// True when the manifest records nothing installed (RecordsNothingInstalled) after at
/// least one committed transaction: a committed transaction emptied the root, as
/// opposed to a first installation cut off before its transaction was registered. May
/// throw ManifestAccessException.
bool RecordsCommittedRemoval(const boost::shared_ptr<IManifestDB>& manifest);
