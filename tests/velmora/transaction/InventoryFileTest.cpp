/*
 * Checks the text inventory made from an install's manifests: the whole update against expected
 * files, the replacement of the file under injected disk errors, and the language pack suffix by
 * itself. The fixture puts an install cache into a temporary root; installed products then go to
 * the working manifest and a transaction to the current one. UpdateInventoryFile reads them with a
 * name resolver and a model manager, and both the file and the error log are compared. The other
 * tests call WriteInventoryFile and GetLanguagePackSuffix directly and open no manifest.
 */
#include "velmora/transaction/InventoryFile.h"

#include "model/InstallEntry.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TestData.h"
#include "velmora/manifest/ManifestUtil.h"
#include "velmora/transaction/InstallManifestFixture.h"

#include <Poco/File.h>
#include <cerrno>

namespace
{
// Key into the resolver's texts. The table test clears the map before it sets this key, so no name
// carries over from the row before.
const wchar_t* const ProductName = L"#product.fullproductname#";

/// The working manifest of an install with language packs de_de and fr_fr and the patch
/// instance "hotfix1", read from the seeds in tests/data/InventoryFile/seeds, copied
/// into the root's install cache.
class InventoryFileTest : public transactiontest::InstallManifestFixture
{
  protected:
    InventoryFileTest() : InstallManifestFixture(boost::make_shared<InstallModelManager>())
    {
        Poco::File(m_temp.Sub("root/InstallData")).createDirectories();
        // The target folder exists and ends in a slash, so the source is copied under its own
        // name, to root/InstallData/InstallCache.
        Poco::File(testsupport::TestDataFolder("InventoryFile", "seeds") + "/InstallCache")
            .copyTo(m_temp.Sub("root/InstallData/"));
    }

    // Adds the product and its two language packs as three separate entries. A pack is tied to the
    // product only by its id: app-1.0-de_de-nu differs from app-1.0-core-nu in the locale part
    // alone.
    void AddInstalledSuite(IManifestDB& working, const std::wstring& displayName)
    {
        testsupport::ManifestEntryPlan app;
        app.entryId = L"app-1.0-core-nu";
        app.displayName = displayName;
        app.dus = {L"app-1.0-core-nu,1.0", L"app.files-1.0-core-nu,1.0"};
        // The instance main stands beside the patch instance, so hotfix1 is the one patch that the
        // first row's name speaks of.
        app.instances = {L"main", L"hotfix1"};
        testsupport::AddInstallEntryRows(working, app);
        for (const wchar_t* locale : {L"de_de", L"fr_fr"})
        {
            testsupport::ManifestEntryPlan pack;
            pack.entryId = std::wstring(L"app-1.0-") + locale + L"-nu";
            pack.displayName = L"App " + std::wstring(locale);
            pack.dus = {pack.entryId + L",1.0"};
            testsupport::AddInstallEntryRows(working, pack);
        }
    }
};

TEST_F(InventoryFileTest, ListsProductsWithRevisionLanguagePacksPatchesAndTheTransactionInProgress)
{
    struct Row
    {
        // Also the name of the test data folder that holds the row's expected.txt.
        const char* name;
        // Mode and commit are used only when this is set, since without a product no transaction
        // is added.
        const wchar_t* transactionProduct; // none when null
        const wchar_t* mode;
        std::int32_t commit;
        const wchar_t* displayName;
        const wchar_t* productName; // the resolver leaves the id as written when null
        bool damageProductSeed;
        const wchar_t* errorLine; // none expected when null
    } rows[] = {
        {"two-langpacks-one-patch", nullptr, L"", 0, L"App Suite", L"Velmora App Suite", false, nullptr},
        {"in-progress", L"app-1.0-core-nu,1.0", L"Install", 0, L"App Suite", L"Velmora App Suite", false,
         nullptr},
        // Once committed the product's own entry takes the full name.
        {"committed", L"app-1.0-core-nu,1.0", L"Install", 1, L"App Suite", L"Velmora App Suite", false,
         nullptr},
        // No "," in the id: the line is filed under the empty key, so it comes first.
        {"id-without-comma", L"app-1.0-core-nu", L"Upgrade", 0, L"App Suite", L"Velmora App Suite", false,
         nullptr},
        {"non-latin-name", nullptr, L"", 0,
         L"Caf\u00e9 \u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435 \u4e2d",
         L"Velmora App Suite", false, nullptr},
        {"unresolved-name", L"app-1.0-core-nu,1.0", L"Repair", 0, L"App Suite", L"", false,
         L"ProductName can not be resolved in Inventory file"},
        {"unreadable-product-model", nullptr, L"", 0, L"App Suite", L"Velmora App Suite", true,
         L"Could not read the product model of app-1.0-core-nu,1.0"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row needs empty manifests, or the suite would be added on top of the one from the
        // row before.
        for (const std::string& path : {CurrentPath(), WorkingPath()})
        {
            if (Poco::File(path).exists())
                Poco::File(path).remove();
        }
        const auto manifest = Open();
        ASSERT_TRUE(manifest);
        AddInstalledSuite(*manifest->GetWorkingManifest(), row.displayName);
        // The transaction belongs in the current manifest, while the installed entries above went
        // into the working one.
        if (row.transactionProduct != nullptr)
            ManifestUtil::AddAndRetrieve(manifest->GetCurrentManifest(),
                                         ManifestDUTransaction{-1, 1700000000, row.mode,
                                                               row.transactionProduct, L"ann", L"en",
                                                               row.commit});
        m_resolver->texts.clear();
        if (row.productName != nullptr)
            m_resolver->texts[ProductName] = row.productName;
        boost::shared_ptr<IInstallModelManager> models = m_models;
        if (row.damageProductSeed)
        {
            // The state was read while the seed was whole; the cache is damaged since.
            ASSERT_TRUE(manifest->GetWorkingInstallState());
            // The seed stays broken in this root, so a row that has to read it whole must come
            // before this one.
            m_temp.WriteFile("root/InstallData/InstallCache/app-1.0-core-nu/1.0/product.seed.xml", "<broken");
            // A new manager holds no model from earlier and has to read the broken seed; one
            // already held by m_models could hide the damage.
            models = boost::make_shared<InstallModelManager>();
        }

        testsupport::LogCapture log;
        manifest->UpdateInventoryFile(m_resolver, models);
        // The rows with an error line compare a file too: an unresolved name or an unreadable
        // model is logged, and the inventory is written all the same.
        EXPECT_EQ(
            testsupport::ReadFile(testsupport::TestDataFolder("InventoryFile", row.name) + "/expected.txt"),
            testsupport::ReadFile(InventoryPath()));
        if (row.errorLine != nullptr)
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
        else
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
        // Closed here so that the next row can remove the files and open new manifests in their
        // place.
        CloseInstallManifests(Root());
    }
}

TEST_F(InventoryFileTest, EachFailedStepLeavesTheOldFileWholeAndNoNewFile)
{
    // The pieces are joined and ended with CR LF, so this gives "App (2.0) \r\n"; the key is not
    // written.
    const InventoryLines lines{{L"app-1.0-core-nu", {L"App", L" (2.0) "}}};
    struct Row
    {
        Platform::FileOperation step;
        // Counts from 1 among the calls of that step: flush 1 is the new file's, flush 2 the
        // folder's.
        int call;
        bool replaced;
    } rows[] = {
        {Platform::FileOperation::Open, 1, false},
        {Platform::FileOperation::Write, 1, false},
        {Platform::FileOperation::Flush, 1, false},
        {Platform::FileOperation::Close, 1, false},
        {Platform::FileOperation::Rename, 1, false},
        // The folder's flush comes after the rename: the new file is whole and in place.
        {Platform::FileOperation::Flush, 2, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(Platform::FileOperationName(row.step)) + " #" + std::to_string(row.call));
        // Written again for each row, before the faulty file system is in place, so the fault
        // meets only the calls of WriteInventoryFile.
        m_temp.WriteFile("root/InstallData/inventory.txt", "Old (1.0) \r\n");
        testsupport::LogCapture log;
        {
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            faults->FailCall(row.step, row.call, EIO);
            // The override ends with this block, so the checks below no longer run against the
            // faulty file system.
            testsupport::ScopedOverride seam(Platform::SetFileSystem,
                                             boost::shared_ptr<Platform::IFileSystem>(faults));
            WriteInventoryFile(lines, Root());
        }
        EXPECT_EQ(row.replaced ? "App (2.0) \r\n" : "Old (1.0) \r\n", testsupport::ReadFile(InventoryPath()));
        EXPECT_FALSE(Poco::File(InventoryPath() + "-new").exists());
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        // The last row logs its errors as well, although the new text is already in place.
        ASSERT_EQ(2u, errors.size()) << log.Dump();
        EXPECT_EQ(L"Error creating inventory.txt file", errors[0]);
    }

    // Without a fault the file is replaced, and a stray new file of a crashed run with it.
    m_temp.WriteFile("root/InstallData/inventory.txt-new", "left by a crash, longer than the new text");
    testsupport::LogCapture log;
    WriteInventoryFile(lines, Root());
    EXPECT_EQ("App (2.0) \r\n", testsupport::ReadFile(InventoryPath()));
    EXPECT_FALSE(Poco::File(InventoryPath() + "-new").exists());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(InventoryFile, LanguagePackSuffixListsTheProductsOtherLocalesInEntryOrder)
{
    const auto entry = [](const std::wstring& id) {
        return InstallEntry(id, L"", L"", ResolvedID(id), InstallEntryType::Product);
    };
    // For app-1.0-core-nu the entries of app-2.0 and other drop out, as does the core entry
    // itself. The order is that of the list, so fr_fr comes before de_de, and de_de counts
    // although its id ends in 64 and not nu.
    const std::vector<InstallEntry> entries{entry(L"app-1.0-fr_fr-nu"), entry(L"app-1.0-core-nu"),
                                            entry(L"app-2.0-it_it-nu"), entry(L"other-1.0-es_es-nu"),
                                            entry(L"app-1.0-de_de-64")};
    EXPECT_EQ(L"- fr_fr, de_de", GetLanguagePackSuffix(ResolvedID(L"app-1.0-core-nu"), entries));
    // The product asked about need not be in the list itself; its name and version are enough to
    // find it_it.
    EXPECT_EQ(L"- it_it", GetLanguagePackSuffix(ResolvedID(L"app-2.0-core-nu"), entries));
    EXPECT_EQ(L"", GetLanguagePackSuffix(ResolvedID(L"lib-1.0-core-nu"), entries));
}
} // namespace
