/*
 * Checks what CurrentInstallState reads out of an install manifest: enabled and disabled entries,
 * their instances and DUs, the entries that hold a DU, and the cache folder of a DU revision. The
 * tests write rows into an SQLite manifest in a temporary folder and then query a state made over
 * that same manifest. The fixture makes its state while the manifest is still empty, so its tests
 * work only because queries see rows written later. Ids and Texts turn the returned lists into
 * plain text, so that content and order are compared together.
 */
#include "velmora/manifest/CurrentInstallState.h"

#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/SqliteManifest.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::AddInstallEntryRows;
using testsupport::ManifestEntryPlan;

// Only a text prefix for the expected folders; no test here creates it. The closing slash is
// needed because the DU's id is appended directly.
const std::wstring Cache = L"/root/InstallData/InstallCache/";

// Keeps the order of the entries. The pointer is not checked, because the queries are expected to
// answer with an empty list and not with null.
std::vector<std::wstring> Ids(const boost::shared_ptr<std::vector<InstallEntry>>& entries)
{
    std::vector<std::wstring> ids;
    for (const InstallEntry& entry : *entries)
        ids.push_back(entry.GetIdentity());
    return ids;
}

// Gives "id,revision" for each DU, so two revisions of one DU stay apart in a comparison.
std::vector<std::wstring> Texts(const boost::shared_ptr<std::vector<RevisionedID>>& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : *ids)
        texts.push_back(id.Text());
    return texts;
}

class CurrentInstallStateTest : public ::testing::Test
{
  protected:
    // Declared first because the manifest is opened inside it and the state is made over the
    // manifest. Destruction runs the other way, so the folder goes last.
    testsupport::TempFolder m_temp;
    boost::shared_ptr<IManifestDB> m_manifest = SqliteManifest::GetSqliteManifest(
        m_temp.WSub("InstallManifest.sqlite"), SqliteManifest::OpenOrCreate, L"iv");
    boost::shared_ptr<IInstallState> m_state = CurrentInstallState::GetCurrentInstallState(m_manifest, Cache);
};

TEST_F(CurrentInstallStateTest, ReadsEntriesByStateAndWhatTheirLinksHold)
{
    ManifestEntryPlan product;
    product.entryId = L"app-4.0-core-nu";
    product.displayName = L"App";
    // Two revisions of "lib", to see that an entry can hold the same DU twice.
    product.dus = {L"app-4.0-core-nu,2", L"lib-4.0-core-nu,1", L"lib-4.0-core-nu,1.1"};
    product.instances = {L"main", L"extra"};
    AddInstallEntryRows(*m_manifest, product);

    ManifestEntryPlan langPack;
    langPack.entryId = L"app-4.0-de-nu";
    // State 0 makes the entry a disabled one. The product and the patch set no state and are
    // expected among the enabled.
    langPack.state = 0;
    // Revision 1 of "lib" is shared with the product, so the query for its holders must name both
    // entries.
    langPack.dus = {L"app-4.0-de-nu,2", L"lib-4.0-core-nu,1"};
    AddInstallEntryRows(*m_manifest, langPack);

    ManifestEntryPlan patch;
    patch.entryId = L"fix-4.0-core-nu";
    patch.entryType = L"Patch";
    patch.oem = L"acme";
    AddInstallEntryRows(*m_manifest, patch);

    ManifestEntryPlan writing; // a state row of 2, and one without a state row
    writing.entryId = L"new-4.0-core-nu";
    writing.state = 2;
    AddInstallEntryRows(*m_manifest, writing);
    // The plan is used again under a new id, which adds a second entry. Neither of the two may
    // appear among the enabled or the disabled ones.
    writing.entryId = L"bare-4.0-core-nu";
    writing.state = -1;
    AddInstallEntryRows(*m_manifest, writing);

    // The second field of an identity is the OEM; without one, two "@" stand side by side, as in
    // "app-4.0-core-nu@@app-4.0-core-nu@Product".
    EXPECT_EQ((std::vector<std::wstring>{L"app-4.0-core-nu@@app-4.0-core-nu@Product",
                                         L"fix-4.0-core-nu@acme@fix-4.0-core-nu@Patch"}),
              Ids(m_state->GetEnabledInstallEntries()));
    // The plan's display name is what the entry returns as its short name.
    EXPECT_EQ(L"App", m_state->GetEnabledInstallEntries()->front().GetShortName());
    EXPECT_EQ(std::vector<std::wstring>{L"app-4.0-de-nu@@app-4.0-de-nu@Product"},
              Ids(m_state->GetDisabledInstallEntries()));

    EXPECT_EQ((std::vector<std::wstring>{L"main", L"extra"}), *m_state->GetInstances(L"app-4.0-core-nu"));
    EXPECT_TRUE(m_state->GetInstances(L"APP-4.0-CORE-NU")->empty()); // entry ids compare exactly
    EXPECT_TRUE(m_state->GetInstances(L"")->empty());

    EXPECT_EQ((std::vector<std::wstring>{L"app-4.0-core-nu,2", L"lib-4.0-core-nu,1", L"lib-4.0-core-nu,1.1"}),
              Texts(m_state->GetDUsForInstallEntry(L"app-4.0-core-nu")));
    EXPECT_TRUE(m_state->GetDUsForInstallEntry(L"unknown")->empty());

    // Who holds lib: one entry twice (two revisions), one once; whatever the case asked.
    std::vector<std::wstring> holders;
    // Asked for in capitals and still found: DU ids ignore case here, unlike the entry ids checked
    // above.
    const auto listed = m_state->GetInstallEntryDUHaveInfos(ResolvedID(L"LIB-4.0-core-nu"));
    for (const InstallEntryDUHaveInfo& info : *listed)
        holders.push_back(info.first + L" " + info.second.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"app-4.0-core-nu lib-4.0-core-nu,1",
                                         L"app-4.0-core-nu lib-4.0-core-nu,1.1",
                                         L"app-4.0-de-nu lib-4.0-core-nu,1"}),
              holders);
    // Differs from the recorded DU only in its language part, which is enough to find no holder.
    EXPECT_TRUE(m_state->GetInstallEntryDUHaveInfos(ResolvedID(L"lib-4.0-de-nu"))->empty());
}

// Rows no engine writes: one entry id on two entry rows. The later row is the entry,
// with its own state, instances and DUs; nothing of the earlier row mixes in.
TEST_F(CurrentInstallStateTest, AnEntryIdOnTwoRowsIsTheLaterRowWhole)
{
    struct Case
    {
        const char* name;
        // 1 is enabled and 0 disabled. The earlier row stays enabled in both cases, so the second
        // one shows that it does not keep the entry in the enabled list.
        std::int32_t laterState;
    } cases[] = {{"both enabled", 1}, {"the later one disabled", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A manifest for each case, because rows left by the first would add further duplicates to
        // the second.
        testsupport::TempFolder temp;
        const auto manifest = SqliteManifest::GetSqliteManifest(temp.WSub("InstallManifest.sqlite"),
                                                                SqliteManifest::OpenOrCreate, L"iv");
        ManifestEntryPlan earlier;
        earlier.entryId = L"app-1.0-core-nu";
        earlier.displayName = L"Earlier";
        earlier.dus = {L"app-1.0-core-nu,1", L"a-1.0-core-nu,1"};
        earlier.instances = {L"old"};
        const std::int32_t earlierRow = AddInstallEntryRows(*manifest, earlier);
        // Copied so that the entry id stays the same; the name, state, DUs and instances are then
        // replaced, and a value taken from the wrong row shows up.
        ManifestEntryPlan later = earlier;
        later.displayName = L"Later";
        later.state = c.laterState;
        later.dus = {L"app-1.0-core-nu,2", L"a-1.0-core-nu,2"};
        later.instances = {L"new"};
        const std::int32_t laterRow = AddInstallEntryRows(*manifest, later);

        testsupport::LogCapture log;
        const auto state = CurrentInstallState::GetCurrentInstallState(manifest, Cache);
        const auto enabled = state->GetEnabledInstallEntries();
        const auto disabled = state->GetDisabledInstallEntries();
        // The list that must hold the entry; the other one has to be empty.
        const auto& listed = c.laterState == 1 ? enabled : disabled;
        ASSERT_EQ(1u, listed->size());
        EXPECT_EQ(L"Later", listed->front().GetShortName());
        EXPECT_TRUE((c.laterState == 1 ? disabled : enabled)->empty());
        EXPECT_EQ(std::vector<std::wstring>{L"new"}, *state->GetInstances(L"app-1.0-core-nu"));
        EXPECT_EQ((std::vector<std::wstring>{L"app-1.0-core-nu,2", L"a-1.0-core-nu,2"}),
                  Texts(state->GetDUsForInstallEntry(L"app-1.0-core-nu")));
        const auto holders = state->GetInstallEntryDUHaveInfos(ResolvedID(L"a-1.0-core-nu"));
        // One holder at revision 2: the earlier row's link to revision 1 of the same DU is not
        // counted.
        ASSERT_EQ(1u, holders->size());
        EXPECT_EQ(L"a-1.0-core-nu,2", holders->front().second.Text());

        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        // Five queries were made, yet the duplicate is reported once and not again for each query.
        ASSERT_EQ(1u, errors.size()) << log.Dump();
        EXPECT_NE(std::wstring::npos, errors[0].find(L"app-1.0-core-nu"));
        // The message names both rows, the earlier one first, so that they can be found in the
        // manifest.
        EXPECT_NE(std::wstring::npos, errors[0].find(L"rows " + std::to_wstring(earlierRow) + L" and " +
                                                     std::to_wstring(laterRow)));
    }
}

// Uses one state object throughout and changes the rows beneath it between the queries.
TEST_F(CurrentInstallStateTest, IsALiveViewOfTheRows)
{
    EXPECT_TRUE(m_state->GetEnabledInstallEntries()->empty());
    ManifestEntryPlan product;
    product.entryId = L"app-4.0-core-nu";
    product.dus = {L"app-4.0-core-nu,1"};
    // The row number is kept because the update below addresses the entry by it.
    const std::int32_t entryRow = AddInstallEntryRows(*m_manifest, product);
    EXPECT_EQ(1u, m_state->GetEnabledInstallEntries()->size());

    // Disabling, an uninstalled flag and a closed manifest are all seen at the next call.
    m_manifest->UpdateInstallEntryPrime(ManifestEntryPrimeRecord{entryRow, -1},
                                        ManifestEntryPrimeRecord{entryRow, 0});
    m_manifest->UpdateDURecord(ManifestDURecord{}, testsupport::MakeDURecord(L"app-4.0-core-nu,1", 0));
    m_manifest->Close();
    // The manifest has been closed by now, and the queries still answer from its rows.
    EXPECT_TRUE(m_state->GetEnabledInstallEntries()->empty());
    EXPECT_EQ(1u, m_state->GetDisabledInstallEntries()->size());
    // The DU's flag is 0 by now, but the entry still lists it and its cache folder is still given:
    // neither query filters by the flag.
    EXPECT_EQ(1u, m_state->GetDUsForInstallEntry(L"app-4.0-core-nu")->size());
    EXPECT_EQ(Cache + L"app-4.0-core-nu/1/", m_state->GetDUFolder(RevisionedID(L"app-4.0-core-nu,1")));

    // The returned lists are the caller's own.
    auto entries = m_state->GetDisabledInstallEntries();
    // Emptying the returned list must leave the next answer unchanged.
    entries->clear();
    EXPECT_EQ(1u, m_state->GetDisabledInstallEntries()->size());
}

TEST_F(CurrentInstallStateTest, DUFolderIsInsideTheCacheForARecordedRevisionOnly)
{
    // Recorded with a capital letter and flag 0; its folder is still given, with the id in lower
    // case.
    m_manifest->AddDURecord(testsupport::MakeDURecord(L"App-4.0-core-nu,1.0", 0));
    // These four are recorded on purpose, so that they are refused for their text and not for
    // being unknown. With ".." as revision the path would be "evil-4.0-core-nu/../", which is the
    // cache folder itself.
    m_manifest->AddDURecord(ManifestDURecord{-1, L"evil", L"4.0", L"core", L"nu", L"..", 1});
    m_manifest->AddDURecord(ManifestDURecord{-1, L"evil", L"4.0", L"core", L"nu", L".", 1});
    m_manifest->AddDURecord(ManifestDURecord{-1, L"ev/il", L"4.0", L"core", L"nu", L"1", 1});
    m_manifest->AddDURecord(ManifestDURecord{-1, L"evil", L"4.0", L"core", L"nu", L"1/../../x", 1});

    // An empty folder has two meanings: an unknown revision is answered quietly, while an id that
    // cannot serve as a folder name is also logged as an error. Revisions compare as text, so "1"
    // does not find "1.0". The last row is not recorded and is refused all the same. Its explicit
    // length of 6 keeps the null character and the "x" after it, which would otherwise be cut off.
    struct Row
    {
        RevisionedID id;
        std::wstring folder;
        bool refused;
    } rows[] = {
        {RevisionedID(L"App-4.0-core-nu,1.0"), Cache + L"app-4.0-core-nu/1.0/", false},
        {RevisionedID(L"APP-4.0-CORE-NU,1.0"), Cache + L"app-4.0-core-nu/1.0/", false},
        {RevisionedID(L"app-4.0-core-nu,1"), L"", false}, // another revision text
        {RevisionedID(L"other-4.0-core-nu,1"), L"", false},
        {RevisionedID(), L"", false},
        {RevisionedID(L"evil", L"4.0", L"core", L"nu", L".."), L"", true},
        {RevisionedID(L"evil", L"4.0", L"core", L"nu", L"."), L"", true},
        {RevisionedID(L"ev/il", L"4.0", L"core", L"nu", L"1"), L"", true},
        {RevisionedID(L"evil", L"4.0", L"core", L"nu", L"1/../../x"), L"", true},
        {RevisionedID(std::wstring(L"evil\0x", 6), L"4.0", L"core", L"nu", L"1"), L"", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.id.Text()));
        testsupport::LogCapture log;
        EXPECT_EQ(row.folder, m_state->GetDUFolder(row.id));
        EXPECT_EQ(row.refused ? 1u : 0u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
        // The error must not repeat the refused id's text.
        EXPECT_FALSE(log.Contains(L"evil"));
    }
}

// Passing no manifest is a programming error that ends the process with an assertion mentioning
// "manifest". GoogleTest runs suites whose names end in "DeathTest" before the others.
TEST(CurrentInstallStateDeathTest, NeedsAManifestOfTheLibrary)
{
    EXPECT_VELMORA_ASSERT(
        CurrentInstallState::GetCurrentInstallState(boost::shared_ptr<IManifestDB>(), Cache), "manifest");
}
} // namespace
