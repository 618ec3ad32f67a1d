/*
 * Checks the paths that are put together from an install root and fixed folder names, and the
 * length limit for paths. The expected texts also fix how each function treats a root with,
 * without or instead of a final slash.
 */
#include "setuplib/EngineLocations.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
TEST(EngineLocations, JoinsTheFixedFolderTexts)
{
    struct Row
    {
        std::wstring actual;
        std::wstring expected;
    };
    // The cache folder adds a missing slash, but an empty root stays empty and gives a relative
    // path. The flag chooses the working manifest when true, and the ".." after the engine folder
    // is left unresolved.
    const Row rows[] = {
        {GetInstallCacheFolder(L"/Apps"), L"/Apps/InstallData/InstallCache/"},
        {GetInstallCacheFolder(L"/Apps/"), L"/Apps/InstallData/InstallCache/"},
        {GetInstallCacheFolder(L""), L"InstallData/InstallCache/"},
        {GetInstallDataTempFolder(L"/Root/"), L"/Root/InstallData/tmp/"},
        // No separator is inserted: callers hand in roots that end in one.
        {GetInstallDataTempFolder(L"/Root"), L"/RootInstallData/tmp/"},
        {GetManifestPath(L"/Root/"), L"/Root/InstallData/InstallManifest.sqlite"},
        {GetWorkingManifestPath(L"/Root/"), L"/Root/InstallData/WorkingManifest.sqlite"},
        {GetManifestPathFromEngineDir(L"/Root/engine/", true), L"/Root/engine/../WorkingManifest.sqlite"},
        {GetManifestPathFromEngineDir(L"/Root/engine/", false), L"/Root/engine/../InstallManifest.sqlite"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.expected.begin(), row.expected.end()));
        EXPECT_EQ(row.expected, row.actual);
    }
}

TEST(EngineLocations, PathTooLongAbove140Characters)
{
    const std::wstring base = L"/opt/installs/";
    // The base has 14 characters, so 126 are added to land exactly on the limit, which is still
    // allowed.
    const std::wstring at140 = base + std::wstring(140 - base.size(), L'a');
    ASSERT_EQ(140u, at140.size());
    EXPECT_FALSE(IsPathTooLong(at140));
    EXPECT_TRUE(IsPathTooLong(at140 + L"b"));
    // 144 characters, outside ASCII this time.
    EXPECT_TRUE(IsPathTooLong(base + std::wstring(130, L'\u00e4')));
    EXPECT_FALSE(IsPathTooLong(L""));
}
} // namespace
