// Install roots, media and DU folders for the tests of the DU cache.
#pragma once

#include "support/model/FakeInstallState.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "velmora/transaction/IDUVisitor.h"
#include "velmora/transaction/InstallCache.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cachetest
{
/// Generated media whose DU folders each hold a "content.msi" and a "content.cab", and
/// a target state of one product entry holding every DU, with the DUs' media folders.
struct MediaWithBundles
{
    testsupport::GeneratedMedia media;
    boost::shared_ptr<testsupport::FakeInstallState> state;
    /// The DUs' RevisionedID texts, in the identifier order (the order CacheDUs copies).
    std::vector<std::wstring> ids;
};

/// Media of `dus` DUs, one object model each, below temp's "media" folder.
MediaWithBundles WriteMediaWithBundles(const testsupport::TempFolder& temp, int dus);

/// A DU seed whose install sequence holds one "InstallDUBundle" action per entry of
/// `installBundles` (each its "dubundle" value; nullptr: no "dubundle" argument) and
/// whose uninstall sequence holds one "UnInstallDUBundle" action per entry of
/// `uninstallGuids` (each its "guid" value; nullptr: no "guid" argument).
std::string BundleDUSeedXml(const std::string& id, const std::string& revision,
                            const std::vector<const char*>& installBundles,
                            const std::vector<const char*>& uninstallGuids);

/// Writes that seed and an empty assembly list into the folder (relative to temp).
void WriteBundleDU(const testsupport::TempFolder& temp, const std::string& folder, const std::string& id,
                   const std::string& revision, const std::vector<const char*>& installBundles,
                   const std::vector<const char*>& uninstallGuids);

/// Records each call of a walk as one line: "visit <revision id> <folder>" or
/// "finish <DU id> <folder>", folders as the walk gave them.
class RecordingVisitor final : public IDUVisitor
{
  public:
    bool VisitRevisionFolder(const RevisionedID& revisionId, const PocoWrapper::File& revisionFolder,
                             boost::shared_ptr<IProgressMonitor> monitor) override;
    bool FinishDUFolder(const ResolvedID& duId, const PocoWrapper::File& duFolder,
                        boost::shared_ptr<IProgressMonitor> monitor) override;

    std::vector<std::wstring> calls;
};

/// A temporary install root "root/" with a cache of its own (not the process's) and a
/// log capture.
class CacheTest : public ::testing::Test
{
  protected:
    /// The install root, with a trailing separator.
    std::wstring InstallRoot() const
    {
        return temp.WSub("root/");
    }
    std::string CacheRoot() const
    {
        return temp.Sub("root/InstallData/InstallCache");
    }
    std::string Scratch() const
    {
        return temp.Sub("root/InstallData/tmp");
    }
    /// The cached folder of a RevisionedID text: cache root / ResolvedID / revision.
    std::string CachedFolder(const std::wstring& revisionedId) const;

    /// Initialises the cache at InstallRoot(), expecting it to succeed.
    void Initialize();

    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    boost::shared_ptr<InstallCache> cache = InstallCache::Create();
};

/// The names directly in a folder, sorted; none when it is missing.
std::vector<std::string> EntryNames(const std::string& folder);
} // namespace cachetest
