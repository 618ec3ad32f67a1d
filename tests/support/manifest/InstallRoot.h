// An install root in the test's temporary folder, laid out as the engine lays it out,
// with its two manifests made through the manifest library.
#pragma once

#include "support/platform/TempFolder.h"
#include "velmora/manifest/IManifestDB.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace testsupport
{
/// A temporary folder (TempFolder: TMPDIR, VELMORA_LOCK_DIR, VELMORA_REGISTRY_DIR and the
/// restart recorder inside it) holding the install root "root/" with "InstallData/",
/// its install cache "InstallData/InstallCache/" and scratch folder "InstallData/tmp/",
/// and the current and working manifests ("InstallManifest.sqlite",
/// "WorkingManifest.sqlite") created empty, through SqliteManifest::GetSqliteManifest,
/// for the installiverse id. Both manifests are closed again, so a test or the engine
/// opens them as a run finds them; Current() and Working() open them (type 0).
///
///     testsupport::InstallRoot root;
///     AddInstallEntryRows(*root.Current(), plan);
///     const auto state = CurrentInstallState::GetCurrentInstallState(root.Current(), root.Cache());
class InstallRoot
{
  public:
    explicit InstallRoot(const std::wstring& installiverseId = L"test.installiverse");
    InstallRoot(const InstallRoot&) = delete;
    InstallRoot& operator=(const InstallRoot&) = delete;

    /// The install root, ending in the separator.
    std::wstring Root() const;
    /// The install cache, ending in the separator.
    std::wstring Cache() const;
    /// The scratch folder "InstallData/tmp/", ending in the separator.
    std::wstring Scratch() const;
    std::wstring CurrentManifestPath() const;
    std::wstring WorkingManifestPath() const;

    /// A handle on the current (working) manifest; every handle of one file shares one
    /// connection. Fails the test and answers null when it cannot be opened.
    boost::shared_ptr<IManifestDB> Current() const;
    boost::shared_ptr<IManifestDB> Working() const;

    const std::wstring& InstalliverseId() const
    {
        return m_installiverseId;
    }
    /// The temporary folder around the root.
    const TempFolder& Temp() const
    {
        return m_temp;
    }

  private:
    TempFolder m_temp;
    std::wstring m_installiverseId;
};
} // namespace testsupport
