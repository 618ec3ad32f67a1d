/*
 * Exercises the setuplib registry helpers through the store that Platform::GetRegistryStore hands
 * out. Cases that write data open a TempFolder first, store values through the helpers or straight
 * into the store, then read, delete or map and compare results with exact error texts. One case
 * installs a scripted store instead, to force chosen return codes. Several cases rely on starting
 * with no keys, because they later check that a key is absent.
 */
#include "setuplib/Registry.h"

#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using Platform::RegistryResult;

// Parent of the installiverse keys. The pruning case expects it to disappear once its last child
// key is gone.
const std::wstring Installer = InstallerRegistryKey;

// Joins by plain concatenation and checks nothing, so an id such as x\sub gives a nested key. The
// tests use this to place values where GetInstallerRegistryKeyPath would return an empty path.
std::wstring KeyOf(const std::wstring& installiverseId)
{
    return Installer + L"\\" + installiverseId;
}

// ASSERT_TRUE returns from this helper alone, and needs it to be void. After a failed write the
// calling test still runs on, with the failure recorded.
void Write(RegistryRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    std::wstring error;
    ASSERT_TRUE(WriteValueToRegistry(root, key, name, text, error))
        << std::string(error.begin(), error.end());
}

// Asks the store directly, and under HKEY_CURRENT_USER only. A result other than Ok counts as
// absent, store errors included.
bool KeyExists(const std::wstring& key)
{
    return Platform::GetRegistryStore()->OpenKey(HKEY_CURRENT_USER, key) == RegistryResult::Ok;
}

/// A store that answers every call with fixed results, to reach the failures a real
/// store seldom gives.
class ScriptedStore : public Platform::IRegistryStore
{
  public:
    // Each step starts as Ok, so a test changes just the step that has to fail and the steps
    // before it still succeed.
    RegistryResult open = RegistryResult::Ok;
    RegistryResult read = RegistryResult::Ok;
    RegistryResult create = RegistryResult::Ok;
    RegistryResult write = RegistryResult::Ok;

    RegistryResult OpenKey(RegistryRoot, const std::wstring&) override
    {
        return open;
    }
    RegistryResult ReadValue(RegistryRoot, const std::wstring&, const std::wstring&,
                             std::wstring& data) override
    {
        // Filled in whatever the result is, so a failing read also shows that the helper goes by
        // the result and not by the text it received.
        data = L"data";
        return read;
    }
    RegistryResult CreateKey(RegistryRoot, const std::wstring&) override
    {
        return create;
    }
    RegistryResult WriteValue(RegistryRoot, const std::wstring&, const std::wstring&,
                              const std::wstring&) override
    {
        return write;
    }
    RegistryResult DeleteValue(RegistryRoot, const std::wstring&, const std::wstring&) override
    {
        // The delete and list calls have no field to set and fail each time.
        return RegistryResult::StoreError;
    }
    RegistryResult DeleteEmptyKey(RegistryRoot, const std::wstring&) override
    {
        return RegistryResult::StoreError;
    }
    RegistryResult DeleteKey(RegistryRoot, const std::wstring&) override
    {
        return RegistryResult::StoreError;
    }
    RegistryResult ListValueNames(RegistryRoot, const std::wstring&, std::vector<std::wstring>&) override
    {
        return RegistryResult::StoreError;
    }
    RegistryResult ListSubKeyNames(RegistryRoot, const std::wstring&, std::vector<std::wstring>&) override
    {
        return RegistryResult::StoreError;
    }
};

TEST(Registry, RoundTripAndReadErrors)
{
    testsupport::TempFolder temp;
    Write(HKEY_CURRENT_USER, KeyOf(L"Suite"), LastTransactionPathValueName, L"/opt/suite/");
    // Writing an empty text succeeds, but reading it back counts as a failure, as the last row
    // below expects.
    Write(HKEY_CURRENT_USER, KeyOf(L"Suite"), L"Empty", L"");

    std::wstring value = L"untouched";
    std::wstring error;
    // The id and the value name differ in case from what was written, so the lookup has to ignore
    // case in both.
    EXPECT_TRUE(
        ReadValueFromRegistry(HKEY_CURRENT_USER, KeyOf(L"SUITE"), L"lasttransactionpath", value, error));
    EXPECT_EQ(L"/opt/suite/", value);
    EXPECT_EQ(L"", error);

    struct Row
    {
        RegistryRoot root;
        std::wstring key;
        std::wstring name;
        std::wstring error;
    };
    // The first row names a key that exists, but under the other root, so the roots must be kept
    // apart. The last two rows use an existing key: a missing value and an empty one give
    // different texts.
    const Row rows[] = {
        {HKEY_LOCAL_MACHINE, KeyOf(L"Suite"), LastTransactionPathValueName,
         L"ReadValueFromRegistry:: failed to open registry key."},
        {HKEY_CURRENT_USER, KeyOf(L"Other"), LastTransactionPathValueName,
         L"ReadValueFromRegistry:: failed to open registry key."},
        {HKEY_CURRENT_USER, L"", LastTransactionPathValueName,
         L"ReadValueFromRegistry:: failed to open registry key."},
        {HKEY_CURRENT_USER, KeyOf(L"Suite"), L"Missing",
         L"ReadValueFromRegistry:: failed to query registry value to get value length."},
        {HKEY_CURRENT_USER, KeyOf(L"Suite"), L"Empty",
         L"ReadValueFromRegistry:: succeeded in retrieving value, but its value is empty."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.error.begin(), row.error.end()));
        // Set anew for each row, so the last check proves that this failed read left the output
        // alone.
        value = L"untouched";
        EXPECT_FALSE(ReadValueFromRegistry(row.root, row.key, row.name, value, error));
        EXPECT_EQ(row.error, error);
        EXPECT_EQ(L"untouched", value);
    }
}

TEST(Registry, StoreFailuresGiveTheirErrorTexts)
{
    // The test keeps its own pointer to the installed store, so a field changed here takes effect
    // on the next helper call.
    auto store = boost::shared_ptr<ScriptedStore>(new ScriptedStore());
    testsupport::ScopedOverride scoped(Platform::SetRegistryStore, store);
    std::wstring value;
    std::wstring error;

    // Opening still answers Ok, so the read step is reached. NoData and StoreError from that same
    // step must give different texts.
    store->read = RegistryResult::NoData;
    EXPECT_FALSE(ReadValueFromRegistry(HKEY_CURRENT_USER, L"K", L"V", value, error));
    EXPECT_EQ(L"ReadValueFromRegistry:: retrieved null buffer when retrieving value.", error);
    store->read = RegistryResult::StoreError;
    EXPECT_FALSE(ReadValueFromRegistry(HKEY_CURRENT_USER, L"K", L"V", value, error));
    EXPECT_EQ(L"ReadValueFromRegistry:: failed to query registry value to get value.", error);

    store->create = RegistryResult::StoreError;
    EXPECT_FALSE(WriteValueToRegistry(HKEY_CURRENT_USER, L"K", L"V", L"x", error));
    EXPECT_EQ(L"WriteValueToRegistry:: failed to create registry key.", error);
    // Creating the key has to succeed again, or the write step would not be reached and the
    // previous text would come back.
    store->create = RegistryResult::Ok;
    store->write = RegistryResult::StoreError;
    EXPECT_FALSE(WriteValueToRegistry(HKEY_CURRENT_USER, L"K", L"V", L"x", error));
    EXPECT_EQ(L"WriteValueToRegistry:: failed to set registry value.", error);
}

TEST(Registry, WriteToAnInvalidKeyFailsToCreateIt)
{
    testsupport::TempFolder temp;
    std::wstring error;
    // The path made for an empty id must be refused, and the refusal must not leave the installer
    // key behind as a half-made parent.
    EXPECT_FALSE(WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(L""),
                                      LastTransactionPathValueName, L"/x", error));
    EXPECT_EQ(L"WriteValueToRegistry:: failed to create registry key.", error);
    EXPECT_FALSE(KeyExists(Installer));
}

TEST(Registry, DeleteRegistryKeyKeepsAKeyWithOtherValues)
{
    testsupport::TempFolder temp;
    Write(HKEY_CURRENT_USER, KeyOf(L"suite"), LastTransactionPathValueName, L"/opt/suite/");
    Write(HKEY_CURRENT_USER, KeyOf(L"suite"), InstallDirValueName, L"/opt/suite/");

    // Success means the transaction path value is gone, not the key: the install folder value
    // still keeps the key in use. The id is matched without regard to case.
    EXPECT_TRUE(DeleteRegistryKey(L"SUITE"));

    std::wstring value;
    std::wstring error;
    EXPECT_FALSE(ReadValueFromRegistry(HKEY_CURRENT_USER, KeyOf(L"suite"), LastTransactionPathValueName,
                                       value, error));
    EXPECT_TRUE(ReadValueFromRegistry(HKEY_CURRENT_USER, KeyOf(L"suite"), InstallDirValueName, value, error));
}

TEST(Registry, DeleteRegistryKeyPrunesEmptyKeysUpToTheFirstInUse)
{
    testsupport::TempFolder temp;
    Write(HKEY_CURRENT_USER, KeyOf(L"one"), LastTransactionPathValueName, L"/opt/one/");
    Write(HKEY_CURRENT_USER, KeyOf(L"two"), LastTransactionPathValueName, L"/opt/two/");

    // Removing "one" empties its own key, which goes, but the climb stops at the installer key
    // because "two" is still below it.
    EXPECT_TRUE(DeleteRegistryKey(L"one"));
    EXPECT_FALSE(KeyExists(KeyOf(L"one")));
    EXPECT_TRUE(KeyExists(KeyOf(L"two")));

    // Now nothing is left below the installer key, so it goes too, and so does its parent, until
    // the climb reaches SOFTWARE.
    EXPECT_TRUE(DeleteRegistryKey(L"two"));
    EXPECT_FALSE(KeyExists(Installer));
    EXPECT_FALSE(KeyExists(L"SOFTWARE\\QYX Tellarion"));
    // The key below the root is shared with other programs and stays.
    EXPECT_TRUE(KeyExists(L"SOFTWARE"));
}

TEST(Registry, DeleteRegistryKeyStaysInsideItsInstalliverse)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    // The plain store is used for the values outside a normal installiverse key. The assertions on
    // it end the test at once, since the checks below mean nothing without these values.
    auto store = Platform::GetRegistryStore();
    // Values an odd id could otherwise reach: the installer key's own, another
    // installiverse's and one nested below it.
    ASSERT_EQ(RegistryResult::Ok,
              store->WriteValue(HKEY_CURRENT_USER, Installer, LastTransactionPathValueName, L"/installer"));
    Write(HKEY_CURRENT_USER, KeyOf(L"x"), LastTransactionPathValueName, L"/opt/x/");
    ASSERT_EQ(RegistryResult::Ok, store->WriteValue(HKEY_CURRENT_USER, KeyOf(L"x\\sub"),
                                                    LastTransactionPathValueName, L"/opt/sub/"));

    // An empty id could name the installer key itself, and "X\" could name "x" if the backslash
    // were dropped and case ignored. "missing" is well formed but has no value, and has to fail in
    // the same way.
    for (const wchar_t* id : {L"", L"../x", L"..", L"x\\sub", L"\\x", L"X\\", L"missing"})
    {
        SCOPED_TRACE(std::string(id, id + std::wcslen(id)));
        // Without this, the error logged for an earlier id would satisfy the check for the present
        // one.
        capture.Clear();
        EXPECT_FALSE(DeleteRegistryKey(id));
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel,
                                     L"DeleteRegistryKey:: failed to delete registry key value."));
    }

    std::wstring value;
    std::wstring error;
    EXPECT_TRUE(
        ReadValueFromRegistry(HKEY_CURRENT_USER, Installer, LastTransactionPathValueName, value, error));
    EXPECT_TRUE(
        ReadValueFromRegistry(HKEY_CURRENT_USER, KeyOf(L"x"), LastTransactionPathValueName, value, error));
    EXPECT_TRUE(ReadValueFromRegistry(HKEY_CURRENT_USER, KeyOf(L"x\\sub"), LastTransactionPathValueName,
                                      value, error));
    // An id with a backslash gets an empty path, since a backslash would lead into another key. In
    // "../x" neither the dots nor the slash has a meaning in a registry path, so it stays an
    // ordinary key name.
    EXPECT_EQ(L"", GetInstallerRegistryKeyPath(L"x\\sub"));
    EXPECT_EQ(KeyOf(L"../x"), GetInstallerRegistryKeyPath(L"../x"));
}

TEST(Registry, MapsProgramFilesPathsTo32Bit)
{
    testsupport::TempFolder temp;
    Write(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirValueName, L"/opt/Program Files");
    Write(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirX86ValueName,
          L"/opt/Program Files (x86)");
    struct Row
    {
        const wchar_t* path;
        const wchar_t* mapped;
    };
    // The folder is matched without regard to case and replaced by the registry's spelling, while
    // the rest of the path is kept. A match must end at a separator or at the end of the path:
    // "Program Files2" goes on with "2" and "Program Files (x86)" with a blank, so both stay as
    // they are.
    const Row rows[] = {
        {L"/opt/program files/Vendor/X", L"/opt/Program Files (x86)/Vendor/X"},
        {L"/OPT/PROGRAM FILES", L"/opt/Program Files (x86)"},
        {L"/opt/Program Files/", L"/opt/Program Files (x86)/"},
        {L"/opt/Program Files2/X", L"/opt/Program Files2/X"},
        {L"/opt/Program Files (x86)/X", L"/opt/Program Files (x86)/X"},
        {L"/srv/X", L"/srv/X"},
        {L"", L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.path, row.path + std::wcslen(row.path)));
        EXPECT_EQ(row.mapped, MapProgramFilesPathTo32Bit(row.path));
    }
}

TEST(Registry, ProgramFilesPathsStayWhenAFolderIsUnknown)
{
    testsupport::TempFolder temp;
    // Neither folder has been written yet, so the path must come back unchanged.
    EXPECT_EQ(L"/opt/Program Files/X", MapProgramFilesPathTo32Bit(L"/opt/Program Files/X"));

    // Only the 32-bit folder known: nothing can be recognised as the 64-bit one.
    Write(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirX86ValueName,
          L"/opt/Program Files (x86)");
    EXPECT_EQ(L"/opt/Program Files/X", MapProgramFilesPathTo32Bit(L"/opt/Program Files/X"));
    // An unknown 64-bit folder must not act as an empty prefix, which would match this path as
    // well.
    EXPECT_EQ(L"/srv/X", MapProgramFilesPathTo32Bit(L"/srv/X"));
}
} // namespace
