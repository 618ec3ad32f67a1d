/*
 * Tests the registry store kept in a SQLite file: names that ignore case, refused key paths,
 * deletion, file permissions, concurrent writers and the choice of folder. Values go in through
 * WriteValue and are read back with ReadValue or with the two listing helpers. A store created
 * without a folder uses the one named by the environment, which lies below the test's TempFolder,
 * so the TempFolder has to be made before the store. HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are
 * separate trees in the same store.
 */
#include "platform/IRegistryStore.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Platform::RegistryResult;

// Writing a value to this key also creates the keys above it, which several tests rely on.
const wchar_t* const App = L"SOFTWARE\\Vendor\\App";

// The result code is dropped, so a test that must tell a missing key from one without children has
// to ask OpenKey.
std::vector<std::wstring> SubKeys(Platform::IRegistryStore& store, RegistryRoot root, const std::wstring& key)
{
    std::vector<std::wstring> names;
    store.ListSubKeyNames(root, key, names);
    return names;
}

std::vector<std::wstring> ValueNames(Platform::IRegistryStore& store, RegistryRoot root,
                                     const std::wstring& key)
{
    std::vector<std::wstring> names;
    store.ListValueNames(root, key, names);
    return names;
}

TEST(SqliteRegistryStore, RoundTripIgnoresCaseAndKeepsIt)
{
    testsupport::TempFolder temp;
    auto store = Platform::CreateSqliteRegistryStore();

    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, App, L"Path", L"/opt/app \u00e4"));
    ASSERT_EQ(RegistryResult::Ok,
              store->WriteValue(HKEY_CURRENT_USER, L"software\\VENDOR\\app", L"PATH", L"/new"));

    std::wstring data;
    EXPECT_EQ(RegistryResult::Ok,
              store->ReadValue(HKEY_CURRENT_USER, L"Software\\vendor\\APP", L"path", data));
    EXPECT_EQ(L"/new", data);
    // The second write used another spelling but met the same value: one name is listed, spelled
    // as it was first written, with the newer data.
    EXPECT_EQ(std::vector<std::wstring>{L"Path"}, ValueNames(*store, HKEY_CURRENT_USER, App));
    EXPECT_EQ(std::vector<std::wstring>{L"Vendor"}, SubKeys(*store, HKEY_CURRENT_USER, L"software"));
    // Nobody created this key by itself; it came into being with the value below it.
    EXPECT_EQ(RegistryResult::Ok, store->OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\Vendor"));

    // The roots are separate trees.
    EXPECT_EQ(RegistryResult::KeyNotFound, store->ReadValue(HKEY_LOCAL_MACHINE, App, L"Path", data));
    // The key exists this time, so the result names the missing value rather than the key.
    EXPECT_EQ(RegistryResult::ValueNotFound, store->ReadValue(HKEY_CURRENT_USER, App, L"Other", data));

    // Data stop at their first NUL; an empty value is a value.
    ASSERT_EQ(RegistryResult::Ok,
              store->WriteValue(HKEY_CURRENT_USER, App, L"Cut", std::wstring(L"a\0b", 3)));
    // The explicit length 3 carries the NUL and the "b" into the call; a plain literal would have
    // ended after "a" before the store saw it.
    EXPECT_EQ(RegistryResult::Ok, store->ReadValue(HKEY_CURRENT_USER, App, L"Cut", data));
    EXPECT_EQ(L"a", data);
    // The empty name is a valid value name as well.
    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, App, L"", L""));
    EXPECT_EQ(RegistryResult::Ok, store->ReadValue(HKEY_CURRENT_USER, App, L"", data));
    EXPECT_EQ(L"", data);
}

TEST(SqliteRegistryStore, ReadingCreatesNothing)
{
    testsupport::TempFolder temp;
    auto store = Platform::CreateSqliteRegistryStore();
    std::wstring data;
    EXPECT_EQ(RegistryResult::KeyNotFound, store->ReadValue(HKEY_CURRENT_USER, App, L"Path", data));
    EXPECT_EQ(RegistryResult::KeyNotFound, store->OpenKey(HKEY_CURRENT_USER, App));
    struct stat info
    {
    };
    // stat must fail: neither the read nor the open may leave a database file behind.
    EXPECT_NE(0, stat(temp.Sub("registry/registry.sqlite").c_str(), &info));
}

TEST(SqliteRegistryStore, StoreIsPrivateToItsOwner)
{
    testsupport::TempFolder temp;
    // Both levels of this folder are missing, so the store has to create them along with the file.
    const std::string folder = temp.Sub("state/velmora");
    auto store = Platform::CreateSqliteRegistryStore(folder);
    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, App, L"Path", L"x"));
    struct stat info
    {
    };
    ASSERT_EQ(0, stat((folder + "/registry.sqlite").c_str(), &info));
    // The mask strips the file type from the mode and leaves the permission bits.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    ASSERT_EQ(0, stat(folder.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777u);
}

TEST(SqliteRegistryStore, KeyPathsAreDataNotFolders)
{
    testsupport::TempFolder temp;
    auto store = Platform::CreateSqliteRegistryStore();
    const std::wstring installer = L"SOFTWARE\\Installer";

    struct Row
    {
        std::wstring path;
        RegistryResult expected;
    };
    // A path is split at backslashes, and no part may be empty, contain a NUL or exceed 255
    // characters; 256 is refused and 255 accepted. Dots, slashes and SQL text are ordinary
    // characters of a name. The length 12 is needed to carry the NUL: 8 for SOFTWARE, 1 for the
    // backslash, then "a", NUL and "b".
    const Row rows[] = {
        {L"", RegistryResult::InvalidArgument},
        {L"\\SOFTWARE", RegistryResult::InvalidArgument},
        {installer + L"\\", RegistryResult::InvalidArgument},
        {L"SOFTWARE\\\\Installer", RegistryResult::InvalidArgument},
        {std::wstring(L"SOFTWARE\\a\0b", 12), RegistryResult::InvalidArgument},
        {L"SOFTWARE\\" + std::wstring(256, L'k'), RegistryResult::InvalidArgument},
        {L"SOFTWARE\\" + std::wstring(255, L'k'), RegistryResult::Ok},
        {installer + L"\\..\\x", RegistryResult::Ok},
        {installer + L"\\../x", RegistryResult::Ok},
        {installer + L"\\.", RegistryResult::Ok},
        {installer + L"\\/etc/passwd", RegistryResult::Ok},
        {installer + L"\\x'); DROP TABLE registry_keys; --", RegistryResult::Ok},
    };
    for (const Row& row : rows)
    {
        // Narrowing each character on its own is enough because the paths are plain ASCII.
        SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
        EXPECT_EQ(row.expected, store->WriteValue(HKEY_CURRENT_USER, row.path, L"V", L"1"));
    }

    // Each odd name is one key below the installer key; none reached anywhere else.
    EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L"../x", L"/etc/passwd",
                                         L"x'); DROP TABLE registry_keys; --"}),
              SubKeys(*store, HKEY_CURRENT_USER, installer));
    // The path ending in "..\x" became a key named ".." with a child "x". Had the dots meant the
    // parent, the key SOFTWARE\x checked next would exist.
    EXPECT_EQ(std::vector<std::wstring>{L"x"}, SubKeys(*store, HKEY_CURRENT_USER, installer + L"\\.."));
    EXPECT_EQ(RegistryResult::KeyNotFound, store->OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\x"));
    EXPECT_EQ(RegistryResult::KeyNotFound, store->OpenKey(HKEY_CURRENT_USER, L"x"));
    // An empty path would name the whole root, and it is refused for deletion as well.
    EXPECT_EQ(RegistryResult::InvalidArgument, store->DeleteKey(HKEY_CURRENT_USER, L""));
    EXPECT_EQ(RegistryResult::InvalidArgument,
              store->WriteValue(static_cast<RegistryRoot>(7), L"SOFTWARE", L"V", L"1"));
}

TEST(SqliteRegistryStore, DeleteEmptyKeyKeepsKeysWithContent)
{
    testsupport::TempFolder temp;
    auto store = Platform::CreateSqliteRegistryStore();
    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, App, L"Path", L"x"));

    // This key is kept because of its value, and Vendor in the next check because of its subkey.
    EXPECT_EQ(RegistryResult::KeyNotEmpty, store->DeleteEmptyKey(HKEY_CURRENT_USER, App));
    EXPECT_EQ(RegistryResult::KeyNotEmpty, store->DeleteEmptyKey(HKEY_CURRENT_USER, L"SOFTWARE\\Vendor"));
    EXPECT_EQ(RegistryResult::ValueNotFound, store->DeleteValue(HKEY_CURRENT_USER, App, L"Other"));
    EXPECT_EQ(RegistryResult::Ok, store->DeleteValue(HKEY_CURRENT_USER, App, L"PATH"));
    // Deleting the last value left the key in place, so it is still there to be deleted as an
    // empty one.
    EXPECT_EQ(RegistryResult::Ok, store->DeleteEmptyKey(HKEY_CURRENT_USER, App));
    EXPECT_EQ(RegistryResult::KeyNotFound, store->DeleteEmptyKey(HKEY_CURRENT_USER, App));
    EXPECT_EQ(RegistryResult::KeyNotFound, store->DeleteValue(HKEY_CURRENT_USER, App, L"Path"));
    // The parent stays, although it has no children left.
    EXPECT_EQ(RegistryResult::Ok, store->OpenKey(HKEY_CURRENT_USER, L"SOFTWARE\\Vendor"));
}

TEST(SqliteRegistryStore, DeleteKeyRemovesItsSubtreeOnly)
{
    testsupport::TempFolder temp;
    auto store = Platform::CreateSqliteRegistryStore();
    // Neighbours that share the prefix A\B without being below it. "]" directly follows the
    // backslash in ASCII, "2" sorts before it and "z" after it, so a subtree chosen by too wide a
    // prefix or range would take one of them along.
    for (const wchar_t* key : {L"A\\B", L"A\\B\\C\\D", L"A\\B2", L"A\\B]x", L"A\\Bz", L"AB"})
        ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, key, L"V", key));
    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_LOCAL_MACHINE, L"A\\B", L"V", L"other root"));

    // The other spelling must find the key too, and the subtree goes with it.
    EXPECT_EQ(RegistryResult::Ok, store->DeleteKey(HKEY_CURRENT_USER, L"a\\b"));

    // C and D were below B and are gone with it; the three neighbours remain.
    EXPECT_EQ((std::vector<std::wstring>{L"B2", L"B]x", L"Bz"}), SubKeys(*store, HKEY_CURRENT_USER, L"A"));
    std::wstring data;
    EXPECT_EQ(RegistryResult::KeyNotFound, store->ReadValue(HKEY_CURRENT_USER, L"A\\B\\C\\D", L"V", data));
    EXPECT_EQ(RegistryResult::Ok, store->ReadValue(HKEY_CURRENT_USER, L"AB", L"V", data));
    EXPECT_EQ(RegistryResult::Ok, store->ReadValue(HKEY_LOCAL_MACHINE, L"A\\B", L"V", data));
    // Re-creating the key starts empty: no value of the old subtree survived.
    ASSERT_EQ(RegistryResult::Ok, store->CreateKey(HKEY_CURRENT_USER, L"A\\B\\C\\D"));
    // D held a value V before the deletion, so an orphaned row would turn up in this list.
    EXPECT_TRUE(ValueNames(*store, HKEY_CURRENT_USER, L"A\\B\\C\\D").empty());
}

TEST(SqliteRegistryStore, TwoProcessesWritingAtOnceLoseNothing)
{
    testsupport::TempFolder temp;
    const int Writes = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process)
    {
        // The parent opens no store before the forks, as a SQLite connection must not be carried
        // into a child. Each process makes its own.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child only writes and leaves; it must not run gtest's exit path.
            auto store = Platform::CreateSqliteRegistryStore();
            // A failed gtest check in the child would not reach the parent, so failures are
            // counted and passed on through the exit code.
            int failures = 0;
            for (int i = 0; i < Writes; ++i)
            {
                const std::wstring name = L"p" + std::to_wstring(process) + L"-" + std::to_wstring(i);
                if (store->WriteValue(HKEY_CURRENT_USER, App, name, name) != RegistryResult::Ok)
                    ++failures;
                // Both processes keep overwriting this one value, so they compete for the same
                // entry as well as for the file.
                if (store->WriteValue(HKEY_CURRENT_USER, App, L"Shared", name) != RegistryResult::Ok)
                    ++failures;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children)
    {
        int status = 0;
        // The parent reads the store only after both children have ended, so the counts below are
        // final.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto store = Platform::CreateSqliteRegistryStore();
    const std::vector<std::wstring> names = ValueNames(*store, HKEY_CURRENT_USER, App);
    // Two processes with 40 names of their own make 80, and the value both share makes 81.
    EXPECT_EQ(static_cast<std::size_t>(2 * Writes + 1), names.size());
    for (int process = 0; process < 2; ++process)
    {
        for (int i = 0; i < Writes; ++i)
        {
            // Builds the same name as the child did; name and data were equal there, so a mixed-up
            // write would show.
            const std::wstring name = L"p" + std::to_wstring(process) + L"-" + std::to_wstring(i);
            std::wstring data;
            EXPECT_EQ(RegistryResult::Ok, store->ReadValue(HKEY_CURRENT_USER, App, name, data));
            EXPECT_EQ(name, data);
        }
    }
}

TEST(SqliteRegistryStore, ProcessWideStoreCanBeReplaced)
{
    testsupport::TempFolder temp;
    auto own = Platform::CreateSqliteRegistryStore(temp.Sub("elsewhere"));
    // SetRegistryStore returns the store it replaces, which has to be kept to put it back.
    auto previous = Platform::SetRegistryStore(own);
    EXPECT_EQ(own, Platform::GetRegistryStore());
    // The replacement lies in this test's own folder and must not stay installed for later tests.
    Platform::SetRegistryStore(previous);
    EXPECT_NE(own, Platform::GetRegistryStore());
}

TEST(SqliteRegistryStore, FolderFollowsTheEnvironment)
{
    testsupport::TempFolder temp;
    EXPECT_EQ(temp.Sub("registry"), Platform::GetRegistryStoreFolder());
    // With its own variable gone, the folder comes from XDG_STATE_HOME, with "/velmora" added.
    unsetenv("VELMORA_REGISTRY_DIR");
    EXPECT_EQ(temp.Sub("state") + "/velmora", Platform::GetRegistryStoreFolder());
    // A relative XDG_STATE_HOME is ignored, and the folder falls back to .local/state below HOME.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    const char* home = std::getenv("HOME");
    // Without a usable HOME there is no expected path to build, so the last check is left out.
    if (home != nullptr && *home != '\0')
    {
        EXPECT_EQ(std::string(home) + "/.local/state/velmora", Platform::GetRegistryStoreFolder());
    }
}

TEST(SqliteRegistryStore, UnusableFolderIsAStoreErrorAndLogged)
{
    testsupport::TempFolder temp;
    temp.WriteFile("plainfile", "not a folder");
    testsupport::LogCapture capture;
    // The store's folder is an ordinary file here, so no database can be created in it. Creating
    // the store object still works; the error shows at the first write.
    auto store = Platform::CreateSqliteRegistryStore(temp.Sub("plainfile"));
    EXPECT_EQ(RegistryResult::StoreError, store->WriteValue(HKEY_CURRENT_USER, App, L"Path", L"x"));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Registry store: ")) << capture.Dump();
}
} // namespace
