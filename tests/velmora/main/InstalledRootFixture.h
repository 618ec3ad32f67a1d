// An install root holding a generated product as a finished install leaves it, for the
// driver's tests of runs on an installed product. Header-only: the suite links the
// manifest library.
#pragma once

#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/MediaGenerator.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace driverfixture
{
/// What InstallIntoRoot writes beside the product.
struct InstalledProduct
{
    /// The installed revision of the product DU (its cached seed says so too).
    std::string productRevision = "1.0.0.0";
    /// The instances the install entry holds; every instance of the media when empty.
    std::vector<std::string> instances;
    /// Further install entries of the manifest (language packs, other products).
    std::vector<testsupport::ManifestEntryPlan> otherEntries;
};

/// Copies a folder's files into a new folder.
inline void CopyFolder(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(to);
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

/// Copies each DU folder of the media, the product DU's (at productRevision, which its
/// cached seed then says too) and the setup core's included, into the DU cache of
/// installRoot (ending in "/") as <resolved id>/<revision>/; answers their revisions.
inline std::vector<std::wstring> CacheIntoRoot(const testsupport::GeneratedMedia& media,
                                               const std::string& installRoot,
                                               const std::string& productRevision = "1.0.0.0")
{
    const std::string cache = installRoot + "InstallData/InstallCache/";
    std::vector<std::wstring> revisions;
    for (const testsupport::GeneratedDU& du : media.dus)
    {
        CopyFolder(du.folder, cache + du.resolvedId + "/" + du.revision);
        revisions.push_back(ToWideString(du.resolvedId + "," + du.revision));
    }
    if (!media.setupCoreFolder.empty())
        for (const std::string core : {"setup.core.prime-4.0-core-nu", "setup.core-4.0-core-nu"})
        {
            CopyFolder(media.dunitFolder + "/" + core, cache + core + "/4.0.1");
            revisions.push_back(ToWideString(core + ",4.0.1"));
        }

    const std::string productFolder = cache + media.productResolvedId + "/" + productRevision;
    CopyFolder(media.productFolder, productFolder);
    std::stringstream seed;
    seed << std::ifstream(productFolder + "/product.seed.xml").rdbuf();
    std::string text = seed.str();
    const std::string written = "revision=\"1.0.0.0\"";
    text.replace(text.find(written), written.size(), "revision=\"" + productRevision + "\"");
    std::ofstream(productFolder + "/product.seed.xml", std::ios::trunc) << text;
    revisions.push_back(ToWideString(media.productResolvedId + "," + productRevision));
    return revisions;
}

/// Puts the media's product into installRoot (ending in "/") as a finished install
/// leaves it: its DUs in the DU cache (CacheIntoRoot), the current manifest holding
/// the product's enabled install entry with its instances and those DU revisions, and
/// the installiverse's install folder value "Path" under HKEY_CURRENT_USER naming the
/// root (the product's own action writes it).
inline void InstallIntoRoot(const testsupport::GeneratedMedia& media, const std::string& installRoot,
                            const std::wstring& installiverseId, const InstalledProduct& installed = {})
{
    const std::vector<std::wstring> revisions = CacheIntoRoot(media, installRoot, installed.productRevision);
    std::filesystem::create_directories(installRoot + "InstallData");
    {
        const boost::shared_ptr<IManifestDB> current = SqliteManifest::GetSqliteManifest(
            ToWideString(installRoot) + L"InstallData/InstallManifest.sqlite", SqliteManifest::OpenOrCreate,
            installiverseId);
        ASSERT_TRUE(current);
        testsupport::ManifestEntryPlan entry;
        entry.entryId = ToWideString(media.productResolvedId);
        entry.dus = revisions;
        for (const std::string& instance :
             installed.instances.empty() ? media.instances : installed.instances)
            entry.instances.push_back(ToWideString(instance));
        entry.displayName = L"Generated";
        testsupport::AddInstallEntryRows(*current, entry);
        for (const testsupport::ManifestEntryPlan& other : installed.otherEntries)
            testsupport::AddInstallEntryRows(*current, other);
    }
    CloseInstallManifests(ToWideString(installRoot));
    std::wstring error;
    ASSERT_TRUE(WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(installiverseId),
                                     InstallDirValueName, ToWideString(installRoot), error));
}
} // namespace driverfixture
