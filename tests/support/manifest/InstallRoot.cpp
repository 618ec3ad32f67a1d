/*
 * Lays out an install root in a temporary folder and creates its two manifests. The constructor
 * makes the folders, then creates and closes each manifest; Current and Working open them later.
 * Paths come from the engine's own location functions applied to Root(), so tests and engine agree
 * on them.
 */
#include "support/manifest/InstallRoot.h"

#include "setuplib/EngineLocations.h"
#include "velmora/manifest/SqliteManifest.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

namespace testsupport
{
namespace
{
boost::shared_ptr<IManifestDB> OpenManifest(const std::wstring& path, SqliteManifest::ManifestOpenType type,
                                            const std::wstring& installiverseId)
{
    const boost::shared_ptr<IManifestDB> manifest =
        SqliteManifest::GetSqliteManifest(path, type, installiverseId);
    // Records a failure without stopping the test, so null can still be returned and callers must
    // check for it.
    EXPECT_TRUE(manifest) << "the manifest of the install root cannot be opened";
    return manifest;
}
} // namespace

InstallRoot::InstallRoot(const std::wstring& installiverseId) : m_installiverseId(installiverseId)
{
    // createDirectories makes missing parents too, so "root" and "InstallData" come into being
    // here. The folders must exist before the manifests are created in them.
    Poco::File(m_temp.Sub("root/InstallData/InstallCache")).createDirectories();
    Poco::File(m_temp.Sub("root/InstallData/tmp")).createDirectories();
    for (const std::wstring& path : {CurrentManifestPath(), WorkingManifestPath()})
    {
        // A manifest that could not be opened has already failed the test, so it is only skipped
        // here.
        if (const auto manifest = OpenManifest(path, SqliteManifest::OpenOrCreate, m_installiverseId))
            manifest->Close();
    }
}

std::wstring InstallRoot::Root() const
{
    // The trailing slash is part of the result, and the other paths are derived from this text.
    return m_temp.WSub("root/");
}

std::wstring InstallRoot::Cache() const
{
    return GetInstallCacheFolder(Root());
}

std::wstring InstallRoot::Scratch() const
{
    return GetInstallDataTempFolder(Root());
}

std::wstring InstallRoot::CurrentManifestPath() const
{
    return GetManifestPath(Root());
}

std::wstring InstallRoot::WorkingManifestPath() const
{
    return GetWorkingManifestPath(Root());
}

boost::shared_ptr<IManifestDB> InstallRoot::Current() const
{
    // OpenExisting, not OpenOrCreate: the constructor has already made the file, and a missing one
    // should show up as a failure.
    return OpenManifest(CurrentManifestPath(), SqliteManifest::OpenExisting, L"");
}

boost::shared_ptr<IManifestDB> InstallRoot::Working() const
{
    return OpenManifest(WorkingManifestPath(), SqliteManifest::OpenExisting, L"");
}
} // namespace testsupport
