// The driver's paths: the last-transaction value and the state of an install root.
#include "velmora/main/SetupPathUtil.h"

#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_setup_path_util
{
namespace
{
namespace fs = std::filesystem;
using testsupport::Exists;

/// An install root at <folder>/: its DU cache folder and an empty current manifest.
void MakeRoot(const std::string& folder)
{
    // create_directories makes InstallData along the way, which has to exist before the manifest
    // file can be created in it.
    fs::create_directories(folder + "/InstallData/InstallCache");
    ASSERT_TRUE(
        SqliteManifest::GetSqliteManifest(ToWideString(folder + "/InstallData/InstallManifest.sqlite"),
                                          SqliteManifest::OpenOrCreate, L"suite-iv"));
    // Closes the manifest just created, so a test meets the root as an earlier run would have left
    // it, with nothing open.
    CloseInstallManifests(ToWideString(folder + "/"));
}

// ---- The state of an install root.

TEST(SetupPathUtil, IsInsideExistingInstallRootNeedsTheExactPrefixAManifestAndACache)
{
    testsupport::TempFolder temp;
    MakeRoot(temp.Sub("root"));
    // Each of the next roots lacks one thing: nocache has a manifest file but no cache folder,
    // nomanifest has the reverse, and folder has a directory where the manifest file should be.
    fs::create_directories(temp.Sub("nocache/InstallData"));
    temp.WriteFile("nocache/InstallData/InstallManifest.sqlite", "");
    fs::create_directories(temp.Sub("nomanifest/InstallData/InstallCache"));
    fs::create_directories(temp.Sub("folder/InstallData/InstallCache"));
    fs::create_directories(temp.Sub("folder/InstallData/InstallManifest.sqlite"));
    const std::wstring root = temp.WSub("root/");
    struct Case
    {
        const char* name;
        std::wstring root;
        std::wstring path;
        bool expected;
    };
    // Root and path are compared letter by letter. "rooted/" fails because the root ends in a
    // separator: "root/" isn't the start of "rooted/". In the last three rows the prefix does
    // match, so only the state on disk can make the answer false.
    const Case cases[] = {
        {"inside", root, root + L"InstallData/velmora/", true},
        {"equal paths", root, root, true},
        {"root in another letter case", temp.WSub("ROOT/"), root + L"InstallData/velmora/", false},
        {"a shorter path", root, temp.WSub("root"), false},
        {"another folder", root, temp.WSub("rooted/InstallData/velmora/"), false},
        {"no DU cache", temp.WSub("nocache/"), temp.WSub("nocache/InstallData/velmora/"), false},
        {"no manifest", temp.WSub("nomanifest/"), temp.WSub("nomanifest/InstallData/velmora/"), false},
        {"a folder as manifest", temp.WSub("folder/"), temp.WSub("folder/InstallData/velmora/"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, SetupPathUtil::IsInsideExistingInstallRoot(c.root, c.path));
    }
}

TEST(SetupPathUtil, OpenManifestAnswersEmptyForNoFileOrNoManifest)
{
    testsupport::TempFolder temp;
    MakeRoot(temp.Sub("root"));
    // Present on disk, unlike missing.sqlite, but without the header of a SQLite database, so it
    // takes the second way to fail and gets its own message.
    temp.WriteFile("junk.sqlite", "this is no database at all, only some text that is long enough");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::OpenManifest(temp.WSub("root/InstallData/InstallManifest.sqlite")));
    EXPECT_FALSE(SetupPathUtil::OpenManifest(temp.WSub("missing.sqlite")));
    EXPECT_FALSE(SetupPathUtil::OpenManifest(temp.WSub("junk.sqlite")));

    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"There is no manifest in the path " + temp.WSub("missing.sqlite") + L" ."));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"The manifest in the path " + temp.WSub("junk.sqlite") +
                                                         L" cannot be opened."));
    // SQLite can create a file when asked to open one that is absent; a mere look at a manifest
    // must not leave one behind.
    EXPECT_FALSE(Exists(temp.Sub("missing.sqlite")));
}

TEST(SetupPathUtil, IsInstallStateEmptyAsksForDisabledEntriesOnlyWithoutEnabledOnes)
{
    EXPECT_TRUE(SetupPathUtil::IsInstallStateEmpty(boost::make_shared<testsupport::FakeInstallState>()));
    const auto enabled = boost::make_shared<testsupport::FakeInstallState>();
    enabled->AddProduct(L"app-1.0-core-nu");
    EXPECT_FALSE(SetupPathUtil::IsInstallStateEmpty(enabled));
    const auto disabled = boost::make_shared<testsupport::FakeInstallState>();
    // The last argument adds the product as disabled. With no enabled entry the answer depends on
    // the disabled ones, and a single one makes the state not empty.
    disabled->AddProduct(L"app-1.0-core-nu", {}, {}, false);
    EXPECT_FALSE(SetupPathUtil::IsInstallStateEmpty(disabled));
}

TEST(SetupPathUtil, PathOfSetupIni)
{
    EXPECT_EQ(L"/media/setup.ini", SetupPathUtil::GetSetupIniPath(L"/media/"));
}

// ---- The last-transaction value.

std::vector<std::wstring> InstallerSubKeys()
{
    // Lists the keys straight from the registry store, so a test sees which ones the writes really
    // made, independently of the functions under test.
    std::vector<std::wstring> names;
    Platform::GetRegistryStore()->ListSubKeyNames(HKEY_CURRENT_USER, InstallerRegistryKey, names);
    return names;
}

TEST(SetupPathUtil, LastTransactionPathIsSetReadAndDeleted)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"suite-iv", L"/opt/app/"));
    // The second id begins with the first, so deleting suite-iv must match the whole key name to
    // leave this value alone.
    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"suite-iv2", L"/opt/other/"));
    EXPECT_EQ(L"/opt/app/", SetupPathUtil::GetLastTransactionPath(L"suite-iv"));
    ASSERT_TRUE(DeleteRegistryKey(L"suite-iv"));
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(L"suite-iv"));
    // One info line in all: it comes from the read after the delete, and the successful read
    // before it adds none.
    EXPECT_EQ((std::vector<std::wstring>{L"ReadValueFromRegistry:: failed to open registry key."}),
              log.Lines(InstallLog::InfoLevel));
    EXPECT_EQ(L"/opt/other/", SetupPathUtil::GetLastTransactionPath(L"suite-iv2"));

    // An id that names no key of its own reaches none; "../x" is one key's name.
    log.Clear();
    // A backslash separates registry keys, so "..\suite-iv2" would be a path and is refused, like
    // the empty id. The slash is an ordinary character there, which is why "../x" is accepted.
    EXPECT_FALSE(SetupPathUtil::SetLastTransactionPath(L"", L"/opt/evil/"));
    EXPECT_FALSE(SetupPathUtil::SetLastTransactionPath(L"..\\suite-iv2", L"/opt/evil/"));
    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"../x", L"/opt/x/"));
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(L""));
    // Two errors for the two refused writes; the accepted write and the read with the empty id log
    // none at this level.
    EXPECT_EQ((std::vector<std::wstring>{L"WriteValueToRegistry:: failed to create registry key.",
                                         L"WriteValueToRegistry:: failed to create registry key."}),
              log.Lines(InstallLog::ErrorLevel));
    EXPECT_EQ((std::vector<std::wstring>{L"../x", L"suite-iv2"}), InstallerSubKeys());
    EXPECT_EQ(L"/opt/other/", SetupPathUtil::GetLastTransactionPath(L"suite-iv2"));
    EXPECT_EQ(L"/opt/x/", SetupPathUtil::GetLastTransactionPath(L"../x"));
    std::wstring value;
    // The empty id would name the parent key itself, so this makes sure that no path was written
    // there.
    EXPECT_NE(Platform::RegistryResult::Ok,
              Platform::GetRegistryStore()->ReadValue(HKEY_CURRENT_USER, InstallerRegistryKey,
                                                      LastTransactionPathValueName, value));
}

} // namespace
} // namespace velmora_test_setup_path_util
