/*
 * Runs UpdateManifest against real SQLite manifests in temporary folders and compares what they
 * hold afterwards with what the delta asked for. A delta is either written by hand in a
 * DeltaBuilder and applied between two empty states, or calculated from two in-memory states that
 * Processed has wrapped. Results are read back as sorted text, as raw rows with their ids or as
 * the answers of a live CurrentInstallState, so a plain vector comparison shows any difference.
 * Failures come from a wrapper that throws at a chosen write and from deltas that contradict the
 * rows, which must trip a named assertion. The last test takes the same path through
 * InstallManifest and its working manifest.
 */
#include "velmora/transaction/ManifestUpdate.h"

#include "model/DUMapIndex.h"
#include "model/IProcessedInstallState.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/FaultyManifestDB.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using testsupport::FakeInstallState;
typedef boost::shared_ptr<FakeInstallState> StatePtr;

// The in-memory states and CurrentInstallState are both given this folder, which makes the DU
// folders they report comparable.
const std::wstring Cache = L"/root/InstallData/InstallCache/";

// The id doubles as the ResolvedID, so it appears twice in an entry's row text: app-1.0-core-nu
// gives "app-1.0-core-nu|Product|app-1.0-core-nu||short app-1.0-core-nu".
InstallEntry Product(const std::wstring& id)
{
    return InstallEntry(id, L"short " + id, L"", ResolvedID(id), InstallEntryType::Product);
}

/// The twelve lists of a hand-made delta, in the getters' order.
struct DeltaBuilder
{
    std::vector<RevisionedID> install, uninstall;
    std::vector<QualifiedInstanceId> instancesToAdd, instancesToRemove;
    std::vector<InstallEntry> enabledToAdd, enabledToRemove, disabledToAdd, disabledToRemove;
    std::vector<InstallEntryDU> linksToAdd, linksToRemove;
    std::vector<RevisionedID> revisionsToAdd, revisionsToRemove;

    // Copies the items, so a delta already made does not change when its builder is edited later.
    template <class T> static boost::shared_ptr<std::vector<T>> List(const std::vector<T>& items)
    {
        return boost::make_shared<std::vector<T>>(items);
    }
    boost::shared_ptr<IInstallDelta> Make() const
    {
        // Neighbouring arguments share a type, so two swapped lists would still compile and turn
        // an addition into a removal. Keep this order in step with the constructor.
        return boost::make_shared<InstallDelta>(
            List(install), List(uninstall), List(instancesToAdd), List(instancesToRemove), List(enabledToAdd),
            List(enabledToRemove), List(disabledToAdd), List(disabledToRemove), List(linksToAdd),
            List(linksToRemove), List(revisionsToAdd), List(revisionsToRemove));
    }
};

// Takes revisioned texts such as "lib-1.0-core-nu,1", where the part after the comma is the
// revision.
std::vector<RevisionedID> Ids(std::initializer_list<const wchar_t*> texts)
{
    std::vector<RevisionedID> ids;
    for (const wchar_t* text : texts)
        ids.emplace_back(text);
    return ids;
}

/// The processed state of an install state in memory: its DUs those of its enabled entries.
boost::shared_ptr<IProcessedInstallState> Processed(const boost::shared_ptr<IInstallState>& state)
{
    const auto revisions = boost::make_shared<std::set<RevisionedID>>();
    const auto enabled = state->GetEnabledInstallEntries();
    // Disabled entries are passed over: a DU held by nothing but a disabled entry is missing from
    // the revisions. The set also merges shared DUs, so lib-1.0-core-nu,1 counts once when two
    // products hold it.
    for (const InstallEntry& entry : *enabled)
    {
        const auto dus = state->GetDUsForInstallEntry(entry.GetId());
        revisions->insert(dus->begin(), dus->end());
    }
    return boost::make_shared<ProcessedInstallState>(state, revisions,
                                                     boost::make_shared<InstallModel::DUMapIndex>(),
                                                     boost::make_shared<testsupport::FakeModelManager>());
}

/// What the six queries of a state answer, order aside: its entries (by identity) with
/// their instances and DUs, and for each of the probed DU revisions the entries holding
/// its ResolvedID and its folder.
std::vector<std::wstring> DescribeState(const IInstallState& state, const std::set<RevisionedID>& probes)
{
    std::vector<std::wstring> lines;
    // Filled by describeEntries for enabled and disabled entries alike, so the loop below covers
    // the instances and DUs of both kinds.
    std::vector<std::wstring> entryIds;
    const auto describeEntries = [&](const boost::shared_ptr<std::vector<InstallEntry>>& entries,
                                     const wchar_t* kind) {
        for (const InstallEntry& entry : *entries)
        {
            // Uses the identity rather than the display name, because one round trip rewrites the
            // stored display name and must still compare equal.
            lines.push_back(kind + entry.GetIdentity());
            entryIds.push_back(entry.GetId());
        }
    };
    describeEntries(state.GetEnabledInstallEntries(), L"enabled ");
    describeEntries(state.GetDisabledInstallEntries(), L"disabled ");
    for (const std::wstring& id : entryIds)
    {
        // A copy of the list, so sorting it does not reorder what the state handed out.
        std::vector<std::wstring> instances = *state.GetInstances(id);
        std::sort(instances.begin(), instances.end());
        std::wstring line = L"instances of " + id + L":";
        for (const std::wstring& instance : instances)
            line += L" " + instance;
        lines.push_back(line);
        std::vector<std::wstring> dus;
        const auto held = state.GetDUsForInstallEntry(id);
        for (const RevisionedID& du : *held)
            dus.push_back(du.Text());
        std::sort(dus.begin(), dus.end());
        line = L"DUs of " + id + L":";
        for (const std::wstring& du : dus)
            line += L" " + du;
        lines.push_back(line);
    }
    // Holders are looked up without the revision, folders with it. Probing both lib,1 and lib,2
    // therefore gives the same holders line twice, which does no harm as long as the two states
    // being compared get the same probes.
    for (const RevisionedID& probe : probes)
    {
        std::vector<std::wstring> holders;
        const auto infos = state.GetInstallEntryDUHaveInfos(probe.GetResolvedID());
        for (const InstallEntryDUHaveInfo& info : *infos)
            holders.push_back(info.first + L"|" + info.second.Text());
        std::sort(holders.begin(), holders.end());
        std::wstring line = L"holders of " + probe.GetResolvedID().Text() + L":";
        for (const std::wstring& holder : holders)
            line += L" " + holder;
        lines.push_back(line);
        lines.push_back(L"folder of " + probe.Text() + L": " + state.GetDUFolder(probe));
    }
    // Neither the order of entries nor that of probes may count as a difference, hence the final
    // sort.
    std::sort(lines.begin(), lines.end());
    return lines;
}

/// Every DU revision that some entry of the states holds.
std::set<RevisionedID> HeldDUs(std::initializer_list<boost::shared_ptr<IInstallState>> states)
{
    // Unlike Processed this includes disabled entries. Called with the state before and the state
    // after, it also yields the DUs that should have lost their holders, so a leftover link would
    // show.
    std::set<RevisionedID> held;
    // The braced list keeps both returned vectors alive while the inner loops run over them.
    for (const auto& state : states)
        for (const auto& entries : {state->GetEnabledInstallEntries(), state->GetDisabledInstallEntries()})
            for (const InstallEntry& entry : *entries)
            {
                const auto dus = state->GetDUsForInstallEntry(entry.GetId());
                held.insert(dus->begin(), dus->end());
            }
    return held;
}

/// Every row of the manifest as text, row ids included, sorted: entries with their state,
/// DUs with their flag, instances, and the links of both kinds by entry id.
std::vector<std::wstring> DescribeRows(const boost::shared_ptr<IManifestDB>& manifest)
{
    std::vector<std::wstring> lines;
    // Links carry row ids, so these two maps turn them back into readable texts. They have to be
    // filled before the links are read further down.
    std::map<std::int32_t, std::wstring> entryIds;
    std::map<std::int32_t, std::wstring> duTexts;
    const auto entries = manifest->GetAllInstallEntries();
    for (const ManifestEntryRecord& row : *entries)
    {
        std::wstring states;
        // The -1 leaves the state open, so an entry with two state rows would show both and one
        // with none would show no state at all.
        const auto primes = manifest->FindInstallEntryPrimes(ManifestEntryPrimeRecord{row.id, -1});
        for (const ManifestEntryPrimeRecord& prime : *primes)
            states += L" state=" + std::to_wstring(prime.state);
        lines.push_back(L"entry#" + std::to_wstring(row.id) + L" " + row.entryId + L"|" + row.entryType +
                        L"|" + row.productDUId + L"|" + row.oem + L"|" + row.displayName + states);
        entryIds[row.id] = row.entryId;
    }
    const auto dus = manifest->GetAllDURecords();
    for (const ManifestDURecord& row : *dus)
    {
        const std::wstring text =
            RevisionedID(row.coreID, row.version, row.locale, row.objectModel, row.revision).Text();
        lines.push_back(L"du#" + std::to_wstring(row.id) + L" " + text + L" installed=" +
                        std::to_wstring(row.installed));
        duTexts[row.id] = text;
    }
    const auto instances = manifest->FindInstances(ManifestInstanceRecord());
    for (const ManifestInstanceRecord& row : *instances)
        lines.push_back(L"instance#" + std::to_wstring(row.id) + L" " + row.instanceId + L"|" + row.entryId);
    const auto links = manifest->FindIeDuRefs(ManifestIeDuRefRecord());
    // The map's operator[] gives an empty text for an unknown row id, so a link left behind by a
    // deleted row shows up as a difference instead of stopping the test.
    for (const ManifestIeDuRefRecord& link : *links)
        lines.push_back(L"du link " + entryIds[link.entryRowId] + L" -> " + duTexts[link.duRowId]);
    // The instance links, as the live state reads them.
    const auto state = CurrentInstallState::GetCurrentInstallState(manifest, Cache);
    for (const auto& entry : entryIds)
    {
        const auto linked = state->GetInstances(entry.second);
        for (const std::wstring& instance : *linked)
            lines.push_back(L"instance link " + entry.second + L" -> " + instance);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class ManifestUpdateTest : public ::testing::Test
{
  protected:
    // Uses EXPECT_TRUE because GoogleTest's ASSERT macros need a function returning void. The
    // result may therefore be null, and callers assert it themselves.
    boost::shared_ptr<IManifestDB> OpenManifest(const std::string& name = "InstallManifest.sqlite")
    {
        const auto manifest = SqliteManifest::GetSqliteManifest(m_temp.WSub("root/InstallData/" + name),
                                                                SqliteManifest::OpenOrCreate, L"iv-7");
        EXPECT_TRUE(manifest);
        return manifest;
    }
    /// Applies the delta between the states as the engine computes it.
    static void Update(const boost::shared_ptr<IManifestDB>& manifest,
                       const boost::shared_ptr<IInstallState>& from,
                       const boost::shared_ptr<IInstallState>& to)
    {
        const auto current = Processed(from);
        const auto target = Processed(to);
        // The delta and the update get the same two processed states, so the lists and the states
        // passed beside them cannot disagree.
        UpdateManifest(CalculateDelta(current, target, boost::shared_ptr<std::set<RevisionedID>>(), false),
                       manifest, current, target);
    }
    static void UpdateByHand(const boost::shared_ptr<IManifestDB>& manifest, const DeltaBuilder& delta)
    {
        const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
        // Both states are empty, so the delta's lists are the sole description of what should
        // change.
        UpdateManifest(delta.Make(), manifest, empty, empty);
    }

    testsupport::TempFolder m_temp;
};

// Each case starts from one product with two DUs and one instance, applies a few lists and
// compares the complete row dump. Rows that a delta does not name are thereby checked to stay as
// they were, row ids included.
TEST_F(ManifestUpdateTest, HandMadeDeltasChangeExactlyTheirRows)
{
    const InstallEntry app = Product(L"app-1.0-core-nu");
    // Must be written in sorted order, since DescribeRows sorts its lines. "du link" comes before
    // "du#1" because a space sorts before '#'.
    const std::vector<std::wstring> appRows = {
        L"du link app-1.0-core-nu -> app-1.0-core-nu,1",
        L"du link app-1.0-core-nu -> lib-1.0-core-nu,1",
        L"du#1 app-1.0-core-nu,1 installed=1",
        L"du#2 lib-1.0-core-nu,1 installed=1",
        L"entry#1 app-1.0-core-nu|Product|app-1.0-core-nu||short app-1.0-core-nu state=1",
        L"instance link app-1.0-core-nu -> Core",
        L"instance#1 Core|app-1.0-core-nu",
    };
    // Edits a copy of appRows and sorts it again, so callers may list their changes in any order.
    // A key in replaced that matches no row is ignored, and the comparison then fails on the old
    // row still being expected. The map is taken by value because its operator[] needs a non-const
    // map.
    const auto changed = [&appRows](std::map<std::wstring, std::wstring> replaced,
                                    std::vector<std::wstring> added) {
        std::vector<std::wstring> rows;
        for (const std::wstring& row : appRows)
            rows.push_back(replaced.count(row) ? replaced[row] : row);
        rows.insert(rows.end(), added.begin(), added.end());
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    struct Row
    {
        const char* name;
        DeltaBuilder delta;
        std::vector<std::wstring> after;
    };
    std::vector<Row> rows;
    {
        Row row{"a DU in both lists keeps its flag and rows", {}, {}};
        // app,1 is in both lists and keeps installed=1. lib,1 is just in uninstall, so its flag
        // goes from 1 to 0, while its row and its link stay because revisionsToRemove and
        // linksToRemove are empty.
        row.delta.install = Ids({L"app-1.0-core-nu,1"});
        row.delta.uninstall = Ids({L"app-1.0-core-nu,1", L"lib-1.0-core-nu,1"});
        row.after =
            changed({{L"du#2 lib-1.0-core-nu,1 installed=1", L"du#2 lib-1.0-core-nu,1 installed=0"}}, {});
        rows.push_back(row);
    }
    {
        Row row{"an entry moved from enabled to disabled keeps its row, links and instances", {}, {}};
        // Being in a remove list and an add list makes this a move. The row keeps id 1, which the
        // links depend on, and its state goes from 1 to 0.
        row.delta.enabledToRemove = {app};
        row.delta.disabledToAdd = {app};
        row.after =
            changed({{L"entry#1 app-1.0-core-nu|Product|app-1.0-core-nu||short app-1.0-core-nu state=1",
                      L"entry#1 app-1.0-core-nu|Product|app-1.0-core-nu||short app-1.0-core-nu state=0"}},
                    {});
        rows.push_back(row);
    }
    {
        Row row{"an instance whose entry has no row is added without a link", {}, {}};
        // The instance row is written even though no entry row matches it. The check after the
        // update makes sure that no link was written with it.
        row.delta.instancesToAdd = {QualifiedInstanceId(L"Ghost", L"ghost-1.0-core-nu")};
        row.after = changed({}, {L"instance#2 Ghost|ghost-1.0-core-nu"});
        rows.push_back(row);
    }
    {
        Row row{"a revision both added and installed ends installed", {}, {}};
        // Shows the order the update has to keep: the row for new,1 must exist before it can be
        // flagged as installed or linked, because both steps look it up and assert that they find
        // it.
        row.delta.revisionsToAdd = Ids({L"new-1.0-core-nu,1"});
        row.delta.install = Ids({L"new-1.0-core-nu,1"});
        row.delta.linksToAdd = {InstallEntryDU(app, RevisionedID(L"new-1.0-core-nu,1"))};
        row.after = changed(
            {}, {L"du#3 new-1.0-core-nu,1 installed=1", L"du link app-1.0-core-nu -> new-1.0-core-nu,1"});
        rows.push_back(row);
    }
    {
        Row row{"no new entry stays at state 2", {}, {}};
        row.delta.enabledToAdd = {Product(L"on-1.0-core-nu")};
        row.delta.disabledToAdd = {Product(L"off-1.0-core-nu")};
        // The row ids fix the order of writing as well: the disabled entry is added first and gets
        // 2, the enabled one gets 3. Their states end at 0 and 1.
        row.after =
            changed({}, {L"entry#2 off-1.0-core-nu|Product|off-1.0-core-nu||short off-1.0-core-nu state=0",
                         L"entry#3 on-1.0-core-nu|Product|on-1.0-core-nu||short on-1.0-core-nu state=1"});
        rows.push_back(row);
    }

    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new folder and database for each case, so row ids start at 1 again and the ids in the
        // expected texts hold.
        testsupport::TempFolder temp;
        const auto manifest = SqliteManifest::GetSqliteManifest(temp.WSub("m/InstallManifest.sqlite"),
                                                                SqliteManifest::OpenOrCreate, L"iv-7");
        ASSERT_TRUE(manifest);
        testsupport::ManifestEntryPlan plan;
        plan.entryId = app.GetId();
        plan.displayName = app.GetShortName();
        plan.dus = {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,1"};
        plan.instances = {L"Core"};
        testsupport::AddInstallEntryRows(*manifest, plan);
        // Checked before the update, so that a later mismatch can be put down to the delta and not
        // to the setup.
        ASSERT_EQ(appRows, DescribeRows(manifest));

        UpdateByHand(manifest, row.delta);
        EXPECT_EQ(row.after, DescribeRows(manifest));
        // The ghost entry gets its row only now, after the update. A link stored earlier without a
        // valid entry could attach itself to this row, so the entry must come up with no
        // instances.
        manifest->AddInstallEntry(ToManifestEntryRecord(Product(L"ghost-1.0-core-nu")));
        EXPECT_TRUE(CurrentInstallState::GetCurrentInstallState(manifest, Cache)
                        ->GetInstances(L"ghost-1.0-core-nu")
                        ->empty());
        // Closes the database before its temporary folder goes out of scope.
        manifest->Close();
    }
}

/// Named install states for the round trips.
struct States
{
    static StatePtr Make()
    {
        return boost::make_shared<FakeInstallState>(Cache);
    }
    static StatePtr Empty()
    {
        return Make();
    }
    static StatePtr FirstInstall()
    {
        StatePtr state = Make();
        state->AddEntry(Product(L"app-1.0-core-nu"), {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,1"}, {L"Core"});
        return state;
    }
    static StatePtr FeatureAdded()
    {
        StatePtr state = Make();
        state->AddEntry(Product(L"app-1.0-core-nu"),
                        {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,1", L"extra-1.0-core-nu,1"},
                        {L"Core", L"Extra"});
        return state;
    }
    static StatePtr Upgraded()
    {
        StatePtr state = Make();
        state->AddEntry(Product(L"app-1.0-core-nu"), {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,2"}, {L"Core"});
        return state;
    }
    // lib,1 is now held by two products. Going back to FirstInstall must drop tool but keep lib
    // installed, because app still needs it.
    static StatePtr TwoProducts()
    {
        StatePtr state = FirstInstall();
        state->AddEntry(Product(L"tool-1.0-core-nu"), {L"tool-1.0-core-nu,1", L"lib-1.0-core-nu,1"},
                        {L"Tool"});
        return state;
    }
    // When disabled, the pack keeps its DU but has no instances. The DU then still has a holder
    // but no longer counts as installed.
    static StatePtr WithPack(bool enabled)
    {
        StatePtr state = FirstInstall();
        state->AddEntry(Product(L"app-1.0-de_DE-nu"), {L"app-1.0-de_DE-nu,1"},
                        enabled ? std::vector<std::wstring>{L"Core.de"} : std::vector<std::wstring>{},
                        enabled);
        return state;
    }
    // The same entry and DUs as FirstInstall, disabled and without its instance, so the step
    // between them changes the state, the installed flags and an instance link but no DU link.
    static StatePtr Disabled()
    {
        StatePtr state = Make();
        state->AddEntry(Product(L"app-1.0-core-nu"), {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,1"}, {}, false);
        return state;
    }
    /// Every kind of change at once from TwoProducts with an enabled pack.
    static StatePtr Before()
    {
        StatePtr state = TwoProducts();
        state->AddEntry(Product(L"pack-1.0-core-nu"), {L"pack-1.0-core-nu,1"}, {L"P"});
        return state;
    }
    // Compared with Before, app moves from lib,1 to lib,2 and gains the extra DU and the Extra
    // instance, tool disappears, pack is disabled and loses instance P, and the new product
    // arrives with instance N.
    static StatePtr After()
    {
        StatePtr state = Make();
        state->AddEntry(Product(L"app-1.0-core-nu"),
                        {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,2", L"extra-1.0-core-nu,1"},
                        {L"Core", L"Extra"});
        state->AddEntry(Product(L"pack-1.0-core-nu"), {L"pack-1.0-core-nu,1"}, {}, false);
        state->AddEntry(Product(L"new-1.0-core-nu"), {L"new-1.0-core-nu,1"}, {L"N"});
        return state;
    }
};

// Takes a set so that both sides of a comparison come out in the same order: the revisions of a
// processed state and the flagged rows that InstalledRows collects.
std::vector<std::wstring> InstalledTexts(const std::set<RevisionedID>& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

std::vector<std::wstring> InstalledRows(IManifestDB& manifest)
{
    std::set<RevisionedID> installed;
    const auto rows = manifest.GetAllDURecords();
    // Rows with flag 0 are skipped: a DU may keep its row, for a disabled entry for example,
    // without being installed.
    for (const ManifestDURecord& row : *rows)
        if (row.installed != 0)
            installed.insert(
                RevisionedID(row.coreID, row.version, row.locale, row.objectModel, row.revision));
    return InstalledTexts(installed);
}

// Fills an empty manifest with state a, then goes to b and back to a. After each step the manifest
// must answer like the state it was brought to, so removals get tested by the same pairs as
// additions.
TEST_F(ManifestUpdateTest, RoundTripsAgreeWithTheStates)
{
    struct Row
    {
        const char* name;
        // Factories rather than finished states, so each pass of the loop builds its own pair. The
        // lambdas in the table exist to bind the argument of WithPack.
        std::function<StatePtr()> a;
        std::function<StatePtr()> b;
        // When set, the stored display name no longer equals the one in the state, so the update
        // must find the entry's row by other fields.
        bool rewriteDisplayNames;
    } rows[] = {
        {"first install", &States::Empty, &States::FirstInstall, false},
        {"add a feature", &States::FirstInstall, &States::FeatureAdded, false},
        {"remove a product", &States::TwoProducts, &States::FirstInstall, false},
        {"upgrade a DU revision", &States::FirstInstall, &States::Upgraded, false},
        {"disable an entry", [] { return States::WithPack(true); }, [] { return States::WithPack(false); },
         false},
        {"an entry whose display name was rewritten", &States::FirstInstall, &States::Disabled, true},
        {"every kind of change at once", &States::Before, &States::After, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const auto manifest = SqliteManifest::GetSqliteManifest(temp.WSub("m/InstallManifest.sqlite"),
                                                                SqliteManifest::OpenOrCreate, L"iv-7");
        ASSERT_TRUE(manifest);
        const StatePtr a = row.a();
        const StatePtr b = row.b();
        const std::set<RevisionedID> probes = HeldDUs({a, b});
        // Created before the first write and reused after each update, so it has to answer from
        // the manifest's present rows and not from a copy taken here.
        const auto recorded = CurrentInstallState::GetCurrentInstallState(manifest, Cache);

        Update(manifest, States::Empty(), a);
        // An ASSERT, because the steps below start from a and would say nothing if a had not been
        // recorded properly.
        ASSERT_EQ(DescribeState(*a, probes), DescribeState(*recorded, probes));
        if (row.rewriteDisplayNames)
        {
            // As a commit names a new product entry by the product's full name.
            const auto entries = manifest->GetAllInstallEntries();
            for (const ManifestEntryRecord& entry : *entries)
            {
                // Copying the record keeps its id and other fields, so just the display name of
                // the existing row changes.
                ManifestEntryRecord renamed = entry;
                renamed.displayName = L"The Full Product Name";
                manifest->UpdateInstallEntry(entry, renamed);
            }
        }

        // The manifest holds "from" at the start of each pass: a after the setup, and b after the
        // first pass.
        for (const auto& [from, to] : {std::make_pair(a, b), std::make_pair(b, a)})
        {
            SCOPED_TRACE(to == b ? "there" : "back");
            Update(manifest, from, to);
            EXPECT_EQ(DescribeState(*to, probes), DescribeState(*recorded, probes));
            // Compares the installed flags with the DUs of enabled entries. After the pack is
            // disabled, for example, app-1.0-de_DE-nu,1 is still held by its entry but must no
            // longer be flagged.
            EXPECT_EQ(InstalledTexts(*Processed(to)->GetRevisionedDUIds()), InstalledRows(*manifest));
            // Looks for state 2 under any entry. Once an update is done, entries stand at 1 when
            // enabled or 0 when disabled.
            EXPECT_TRUE(manifest->FindInstallEntryPrimes(ManifestEntryPrimeRecord{-1, 2})->empty());
        }
        manifest->Close();
    }
}

// Repeats one update, failing its first write, then its second and so on, until an attempt gets
// through. After each failure the full row dump must equal the one taken before, which holds only
// if the update undoes its earlier writes as a whole.
TEST_F(ManifestUpdateTest, AFailedWriteLeavesTheManifestAsItWas)
{
    const auto manifest = OpenManifest();
    ASSERT_TRUE(manifest);
    const StatePtr before = States::Before();
    const StatePtr after = States::After();
    Update(manifest, States::Empty(), before);
    const std::vector<std::wstring> rowsBefore = DescribeRows(manifest);

    const auto current = Processed(before);
    const auto target = Processed(after);
    const auto delta = CalculateDelta(current, target, boost::shared_ptr<std::set<RevisionedID>>(), false);
    int failAt = 1;
    // Has no end condition of its own. With N writes in the update, attempts 1 to N throw and
    // attempt N+1 succeeds and leaves through the break.
    for (;; ++failAt)
    {
        SCOPED_TRACE(failAt);
        // A new wrapper for each attempt, so its count of writes starts again, around the same
        // underlying manifest.
        const auto faulty = boost::make_shared<testsupport::FaultyManifestDB>(manifest);
        faulty->FailWrite(failAt);
        try
        {
            UpdateManifest(delta, faulty, current, target);
        }
        catch (const ManifestAccessException& exception)
        {
            EXPECT_EQ(L"injected failure", exception.getErrorMessage());
            // An ASSERT, since the next attempt relies on starting from these same rows.
            ASSERT_EQ(rowsBefore, DescribeRows(manifest));
            continue;
        }
        // Past the last write: the update went through.
        EXPECT_EQ(failAt - 1, faulty->Writes());
        break;
    }
    // Makes sure that the loop exercised a long series of writes. If the injection never fired,
    // the first attempt would succeed and leave failAt at 1.
    EXPECT_GT(failAt, 20);
    const std::set<RevisionedID> probes = HeldDUs({before, after});
    EXPECT_EQ(DescribeState(*after, probes),
              DescribeState(*CurrentInstallState::GetCurrentInstallState(manifest, Cache), probes));
}

// The update expects each row it looks up to exist exactly once. These deltas contradict the
// manifest, and each must stop at the assertion for its own lookup.
TEST_F(ManifestUpdateTest, RowsThatAreNotThereOnceAreBugs)
{
    const auto manifest = OpenManifest();
    ASSERT_TRUE(manifest);
    const InstallEntry app = Product(L"app-1.0-core-nu");
    testsupport::ManifestEntryPlan plan;
    plan.entryId = app.GetId();
    plan.dus = {L"app-1.0-core-nu,1"};
    plan.instances = {L"Core"};
    testsupport::AddInstallEntryRows(*manifest, plan);
    const InstallEntryDU appLink(app, RevisionedID(L"app-1.0-core-nu,1"));
    const InstallEntryDU missingLink(app, RevisionedID(L"gone-1.0-core-nu,1"));

    // In the first case, for example, app already has a row, enabledToAdd writes a second, and the
    // lookup then finds two where it demands one.
    struct Row
    {
        const char* name;
        std::function<void(DeltaBuilder&)> make;
        // The source text of the failing condition, so renaming one of those variables in the
        // update means changing it here. It is escaped before use because its parentheses have a
        // meaning in a regular expression.
        const char* condition;
    } rows[] = {
        {"an entry added twice", [&](DeltaBuilder& d) { d.enabledToAdd = {app}; },
         "foundManifestEntryList->size() == 1"},
        {"a DU to install without a row", [](DeltaBuilder& d) { d.install = Ids({L"gone-1.0-core-nu,1"}); },
         "foundDUs->size() == 1"},
        {"a link to a DU without a row", [&](DeltaBuilder& d) { d.linksToAdd = {missingLink}; },
         "foundManifestDUList->size() == 1"},
        {"a link added twice", [&](DeltaBuilder& d) { d.linksToAdd = {appLink}; },
         "mIeDuRefListFound->size() == 0"},
        {"a link removed that is not there",
         [&](DeltaBuilder& d) {
             // Gives the DU a row first. Otherwise the lookup of the DU would fail before the
             // check on the missing link was reached.
             d.revisionsToAdd = Ids({L"gone-1.0-core-nu,1"});
             d.linksToRemove = {missingLink};
         },
         "mIeDuRefListFound->size() == 1"},
        {"an entry to enable without a row",
         [](DeltaBuilder& d) {
             // Named in an add list and a remove list, the entry counts as existing, so no row is
             // written for it and the lookup finds none. In enabledToAdd alone it would simply be
             // added.
             d.enabledToAdd = {Product(L"x-1.0-core-nu")};
             d.enabledToRemove = {Product(L"x-1.0-core-nu")};
         },
         "foundManifestEntryList->size() == 1"},
        {"an instance link to an instance without a row",
         [](DeltaBuilder& d) { d.instancesToRemove = {QualifiedInstanceId(L"Nowhere", L"app-1.0-core-nu")}; },
         "mInstFound->size() > 0"},
    };
    // Stays in scope to the end of the test, so it covers the assertions after the loop too.
    testsupport::ForkedDeathTests fork;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DeltaBuilder delta;
        row.make(delta);
        EXPECT_VELMORA_ASSERT(UpdateByHand(manifest, delta), testsupport::EscapeRegex(row.condition));
    }

    // A second instance row of one instance.
    manifest->AddInstance(ManifestInstanceRecord{-1, L"Core", app.GetId()});
    DeltaBuilder twice;
    twice.instancesToRemove = {QualifiedInstanceId(L"Core", app.GetId())};
    EXPECT_VELMORA_ASSERT(UpdateByHand(manifest, twice), testsupport::EscapeRegex("mInstFound->size() < 2"));

    // The entry's state row gone.
    manifest->DeleteInstallEntryPrime(ManifestEntryPrimeRecord());
    DeltaBuilder disable;
    // A move from enabled to disabled has to change the state row, so it finds the entry and then
    // stops at the missing state.
    disable.enabledToRemove = {app};
    disable.disabledToAdd = {app};
    EXPECT_VELMORA_ASSERT(UpdateByHand(manifest, disable),
                          testsupport::EscapeRegex("foundManifestEntryPrimeList->size() == 1"));

    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    const auto delta = DeltaBuilder().Make();
    // One argument at a time is null and the others are valid, so the assertion that fires must be
    // the one for that argument.
    EXPECT_VELMORA_ASSERT(UpdateManifest(boost::shared_ptr<IInstallDelta>(), manifest, empty, empty),
                          "installDelta");
    EXPECT_VELMORA_ASSERT(UpdateManifest(delta, manifest, nullptr, empty), "currentInstallState");
    EXPECT_VELMORA_ASSERT(UpdateManifest(delta, manifest, empty, nullptr), "targetInstallState");
    EXPECT_VELMORA_ASSERT(UpdateManifest(delta, boost::shared_ptr<IManifestDB>(), empty, empty), "manifest");
}

TEST_F(ManifestUpdateTest, TheTargetStateIsCachedInTheWorkingManifestAsOneRecord)
{
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    bool existed = false;
    const auto installManifest =
        OpenInstallManifest(m_temp.WSub("root/"), installData,
                            boost::make_shared<testsupport::FakeModelManager>(), L"iv-7", existed, false);
    ASSERT_TRUE(installManifest);
    const StatePtr before = States::Before();
    const StatePtr after = States::After();
    Update(installManifest->GetCurrentManifest(), States::Empty(), before);
    // Taken before the target is cached, to show at the end that the current manifest was left
    // alone.
    const std::vector<std::wstring> currentRows = DescribeRows(installManifest->GetCurrentManifest());

    // Starts after the setup, so the records logged by opening and filling the manifests are not
    // counted.
    testsupport::LogCapture log;
    installManifest->CacheTargetInstallState(Processed(after));
    // The total count and the count under this name are both one, so the update inside leaves no
    // record of its own.
    EXPECT_EQ(1u, log.Count(L"Manifest record ")) << log.Dump();
    EXPECT_EQ(1u, log.Count(L": CacheTargetInstallState on WorkingManifest.sqlite")) << log.Dump();

    // Covers the DUs of both states, so anything of Before that lingered in the working manifest
    // would show up as a holder.
    const std::set<RevisionedID> probes = HeldDUs({before, after});
    const auto working =
        CurrentInstallState::GetCurrentInstallState(installManifest->GetWorkingManifest(), Cache);
    EXPECT_EQ(DescribeState(*after, probes), DescribeState(*working, probes));
    EXPECT_EQ(InstalledTexts(*Processed(after)->GetRevisionedDUIds()),
              InstalledRows(*installManifest->GetWorkingManifest()));
    EXPECT_EQ(currentRows, DescribeRows(installManifest->GetCurrentManifest()));

    testsupport::ForkedDeathTests fork;
    EXPECT_VELMORA_ASSERT(installManifest->CacheTargetInstallState(nullptr), "targetInstallState");
}
} // namespace
