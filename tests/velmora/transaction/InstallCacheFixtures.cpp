/*
 * Builds the data the DU cache tests run on and reads back what they leave on disk. Generated
 * media get two bundle files per DU, and a fake install state learns each DU's folder and one
 * product holding them all. Seeds are put together as XML text, so a test decides for each action
 * whether its argument is present, and are then written into a DU folder. The remaining helpers
 * turn a revision ID into its cache path, record the calls of a walk and list a folder in a stable
 * order.
 */
#include "InstallCacheFixtures.h"

#include "setuplib/StringConversion.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <filesystem>

namespace cachetest
{
MediaWithBundles WriteMediaWithBundles(const testsupport::TempFolder& temp, int dus)
{
    testsupport::MediaPlan plan;
    plan.dus = dus;
    plan.bitnessEvery = 0;
    plan.requiredPerDu = 0;
    MediaWithBundles result;
    result.media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    result.state = boost::make_shared<testsupport::FakeInstallState>();
    std::vector<std::wstring> ids;
    for (const testsupport::GeneratedDU& du : result.media.dus)
    {
        temp.WriteFile("media/dunit/" + du.resolvedId + "/content.msi", "msi of " + du.resolvedId);
        temp.WriteFile("media/dunit/" + du.resolvedId + "/content.cab", "cab of " + du.resolvedId);
        const std::wstring id = ToWideString(du.resolvedId + "," + du.revision);
        ids.push_back(id);
        // The added slash makes this a folder text.
        result.state->SetDUFolder(id, ToWideString(du.folder + "/"));
    }
    result.state->AddProduct(ToWideString(result.media.productResolvedId), ids, {L"Main"});
    // The product entry above already took the IDs in generated order, so this sort affects only
    // result.ids. It compares parsed RevisionedIDs, not plain text, to match the order of the
    // cache.
    std::sort(ids.begin(), ids.end(),
              [](const std::wstring& a, const std::wstring& b) { return RevisionedID(a) < RevisionedID(b); });
    result.ids = ids;
    return result;
}

std::string BundleDUSeedXml(const std::string& id, const std::string& revision,
                            const std::vector<const char*>& installBundles,
                            const std::vector<const char*>& uninstallGuids)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"" + id +
                      "\" revision=\"" + revision +
                      "\" schemaVersion=\"4\" activation=\"default\" sizeInCache=\"0\"/>\n  <install>\n";
    // Values go into the XML unescaped, so callers must pass text that is valid inside a
    // double-quoted attribute.
    for (const char* bundle : installBundles)
        xml += bundle ? "    <action id=\"InstallDUBundle\"><arg name=\"dubundle\" value=\"" +
                            std::string(bundle) + "\"/></action>\n"
                      : "    <action id=\"InstallDUBundle\"/>\n";
    xml += "  </install>\n  <uninstall>\n";
    for (const char* guid : uninstallGuids)
        xml += guid ? "    <action id=\"UnInstallDUBundle\"><arg name=\"guid\" value=\"" + std::string(guid) +
                          "\"/></action>\n"
                    : "    <action id=\"UnInstallDUBundle\"/>\n";
    return xml + "  </uninstall>\n</duseed>\n";
}

void WriteBundleDU(const testsupport::TempFolder& temp, const std::string& folder, const std::string& id,
                   const std::string& revision, const std::vector<const char*>& installBundles,
                   const std::vector<const char*>& uninstallGuids)
{
    temp.WriteFile(folder + "/seed.xml", BundleDUSeedXml(id, revision, installBundles, uninstallGuids));
    temp.WriteFile(folder + "/assemblylist.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n");
}

bool RecordingVisitor::VisitRevisionFolder(const RevisionedID& revisionId,
                                           const PocoWrapper::File& revisionFolder,
                                           boost::shared_ptr<IProgressMonitor>)
{
    calls.push_back(L"visit " + revisionId.w_str() + L" " + revisionFolder.path());
    return true;
}

bool RecordingVisitor::FinishDUFolder(const ResolvedID& duId, const PocoWrapper::File& duFolder,
                                      boost::shared_ptr<IProgressMonitor>)
{
    calls.push_back(L"finish " + duId.w_str() + L" " + duFolder.path());
    return true;
}

std::string CacheTest::CachedFolder(const std::wstring& revisionedId) const
{
    // Parsing splits the text into its two path levels: "a-1.0-core-nu,2" gives
    // ".../InstallCache/a-1.0-core-nu/2".
    const RevisionedID id(revisionedId);
    return CacheRoot() + "/" + ToUtf8String(id.GetResolvedID().Text()) + "/" + ToUtf8String(id.Revision());
}

void CacheTest::Initialize()
{
    // A fatal assertion leaves only this helper; the calling test itself carries on after the
    // failure is recorded.
    ASSERT_TRUE(cache->InitializeCachePath(InstallRoot())) << log.Dump();
}

std::vector<std::string> EntryNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a missing folder yields an empty range instead of an exception. The
    // iteration order is unspecified, hence the sort below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace cachetest
