/*
 * Runs GetProcessedInstallState from start to end and checks which DU revisions it settles on.
 * Apart from the test on generated media, each test writes its DUs, install entries and instances
 * as short lines of text, and DUGraph turns them into the install state and model manager that the
 * call takes. The answer is read back as a set of revisions, an index of DU models and the
 * captured log, which shows how a result was reached. The death tests at the end cover input that
 * ends the process through a failed assertion.
 */
#include "model/DUMapIndex.h"
#include "model/IDUIndex.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/model/DUGraph.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/RevisionIndexText.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using testsupport::DUGraph;
using testsupport::LogCapture;
using Lines = std::vector<std::wstring>;

namespace
{
/// The short texts of the revisions, in the identifier order.
Lines Expected(const Lines& shortIds)
{
    // The set sorts the ids as the processed state sorts its own and drops duplicates, so a row
    // may list its revisions in any order. Each id goes from its short form to the full one and
    // back: b,1 is b-1.0-core-nu,1 in between.
    std::set<RevisionedID> ids;
    for (const std::wstring& shortId : shortIds)
        ids.insert(RevisionedID(DUGraph::Revisioned(shortId)));
    return testsupport::ShortTexts(ids);
}

// Each row is a complete scenario. In the one with two entries at two revisions of A, a,1 requires
// old and a,2 requires b. The higher a,2 wins, so b,1 stays and old,1 drops out although app still
// holds it, which leaves a,2, b,1 and the two product DUs.
TEST(ProcessedInstallStateResolution, ResolvesOneRevisionOfEveryDUTheEnabledInstancesReach)
{
    // A graph line declares a DU with what it requires, an entry with the revisions it holds, or
    // an instance with the references it makes. Holding a revision does not bring it into the
    // result: without an instance that refers to a, the row about feature trees ends with nothing,
    // not even app,1.
    struct Row
    {
        const char* name;
        Lines graph;
        Lines revisions;     // the processed state's revisions
        Lines indexed;       // those of them with a DU model in its index
        std::wstring logged; // a line the resolution logs, when not empty
    } rows[] = {
        {"no install entry", {}, {}, {}, L""},
        {"no enabled install entry",
         {L"a,1", L"product app,1 disabled holds a,1", L"instance app core refs a"},
         {},
         {},
         L""},
        {"feature trees referencing no DU", {L"a,1", L"product app,1 holds a,1"}, {}, {}, L""},
        {"one entry, A requires B",
         {L"a,1 requires b", L"b,1", L"b,2", L"product app,1 holds a,1 b,1", L"instance app core refs a"},
         {L"a,1", L"b,1", L"app,1"},
         {L"a,1", L"b,1"},
         L""},
        {"a product DU with a DU model of its own",
         {L"a,1", L"app,1", L"product app,1 holds a,1", L"instance app core refs a"},
         {L"a,1", L"app,1"},
         {L"a,1", L"app,1"},
         L""},
        {"two entries at two revisions of A",
         {L"a,1 requires old", L"old,1", L"a,2 requires b", L"b,1", L"product app,1 holds a,1 old,1",
          L"instance app core refs a", L"product other,1 holds a,2 b,1", L"instance other core refs a"},
         {L"a,2", L"b,1", L"app,1", L"other,1"},
         {L"a,2", L"b,1"},
         L""},
        {"a patch brings a higher revision",
         {L"a,1", L"a,2", L"product app,1 holds a,1", L"instance app core refs a", L"patch fix,1 holds a,2",
          L"instance fix fixit patch refs a"},
         {L"a,2", L"app,1", L"fix,1"},
         {L"a,2"},
         L""},
        // Deciding p at 2 asks for x on behalf of other too, whose x is higher than any
        // indexed revision: x is rebuilt before it is decided.
        {"a higher revision in a referring entry rebuilds the tree",
         {L"p,2 requires x", L"p,1", L"x,1", L"x,2", L"product app,1 holds p,2 x,1",
          L"instance app core refs p", L"product other,1 holds p,1 x,2", L"instance other core refs p"},
         {L"p,2", L"x,2", L"app,1", L"other,1"},
         {L"p,2", L"x,2"},
         L"  Currently finalized revision:      (none)"},
        // a is decided at 1 for app before p,2 asks for it on behalf of other.
        {"a decision taken back",
         {L"p,2 requires a", L"p,1", L"a,1", L"a,2", L"product app,1 holds p,2 a,1",
          L"instance app core refs p, a", L"product other,1 holds p,1 a,2", L"instance other core refs p"},
         {L"p,2", L"a,2", L"app,1", L"other,1"},
         {L"p,2", L"a,2"},
         L"  Currently finalized revision:      a-1.0-core-nu,1"},
        {"A requires B requires A",
         {L"a,1 requires b", L"b,1 requires a", L"product app,1 holds a,1 b,1", L"instance app core refs a"},
         {L"a,1", L"b,1", L"app,1"},
         {L"a,1", L"b,1"},
         L""},
        // The 64-bit context waits for the 32-bit one, then takes its revision.
        {"32 and 64 contexts end at one neutral revision",
         {L"a,2", L"a,3", L"product app,1 holds a,3", L"instance app core refs a 32",
          L"product other,1 holds a,2", L"instance other core refs a 32 64"},
         {L"a,3", L"app,1", L"other,1"},
         {L"a,3"},
         L""},
        {"a neutral context",
         {L"a,1", L"product app,1 holds a,1", L"instance app core refs a nu"},
         {L"a,1", L"app,1"},
         {L"a,1"},
         L""},
        {"a language pack of the core DU",
         {L"a,1 requires q", L"q,1", L"a-1.0-fr,1 requires a, q", L"product app,1 holds a,1 q,1",
          L"instance app core refs a", L"product app-1.0-fr,1 holds a-1.0-fr,1"},
         {L"a,1", L"q,1", L"a-1.0-fr,1", L"app,1", L"app-1.0-fr,1"},
         {L"a,1", L"q,1", L"a-1.0-fr,1"},
         L""},
        // The pack's DUs write the locale as their seeds do; the entry's id is lower-cased.
        {"a language pack whose DUs write their locale in capitals",
         {L"a,1", L"a-1.0-fr_FR,1 requires a", L"product app,1 holds a,1", L"instance app core refs a",
          L"product app-1.0-fr_FR,1 holds a-1.0-fr_FR,1"},
         {L"a,1", L"a-1.0-fr_FR,1", L"app,1", L"app-1.0-fr_FR,1"},
         {L"a,1", L"a-1.0-fr_FR,1"},
         L""},
        {"a revision without folder",
         {L"a,1 requires b, c", L"b,1 nofolder", L"c,1", L"product app,1 holds a,1 b,1 c,1",
          L"instance app core refs a"},
         {L"a,1", L"c,1", L"app,1"},
         {L"a,1", L"c,1"},
         L"No DUFolder for du: b-1.0-core-nu,1"},
    };
    // In the row with 32 and 64 contexts, other alone asks for a in 64 and holds a,2, while app
    // brings a,3 to the 32-bit context. Both contexts resolve to the neutral a, so the 64-bit one
    // has to end at a,3 too: two revisions of one resolved id are an error in a processed state.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const DUGraph graph(row.graph);
        LogCapture log;

        // The last argument is false here, yet the two rebuild rows still find their block in the
        // error log, so that block does not depend on the flag.
        const boost::shared_ptr<IProcessedInstallState> processed =
            GetProcessedInstallState(graph.State(), graph.Models(), false);

        // A refused state gives a null result. ASSERT leaves the whole test, not just this row,
        // before the pointer is dereferenced below.
        ASSERT_TRUE(processed);
        const boost::shared_ptr<std::set<RevisionedID>> revisions = processed->GetRevisionedDUIds();
        EXPECT_EQ(Expected(row.revisions), testsupport::ShortTexts(*revisions));
        const boost::shared_ptr<InstallModel::IDUIndex> index = processed->GetDUIndex();
        EXPECT_EQ(row.indexed.empty(), index->isEmpty());
        Lines indexed;
        // Walks the set in its own order, so the list collected here can be compared directly with
        // Expected, which sorts in the same way.
        for (const RevisionedID& revision : *revisions)
        {
            if (index->hasDU(revision))
                indexed.push_back(DUGraph::Short(revision.Text()));
            // A root folder and a DU model are separate things in the index. In the row where A
            // requires B, app,1 has no model there, but its folder must be known all the same.
            EXPECT_EQ(DUGraph::Folder(revision.Text()), index->getDURootFolder(revision));
        }
        EXPECT_EQ(Expected(row.indexed), indexed);
        if (!row.logged.empty())
        {
            EXPECT_TRUE(log.Contains(row.logged)) << log.Dump();
        }
        // Checks both directions for every row: a row that names the block must rebuild, and a row
        // that does not fails if the tree was rebuilt needlessly, even when its revisions come out
        // right.
        EXPECT_EQ(row.logged.find(L"Currently finalized revision:") != std::wstring::npos,
                  log.Contains(InstallLog::ErrorLevel, L"Re-building dependency tree for DU "))
            << "only the rows that log the rebuild block rebuild";
    }
}

TEST(ProcessedInstallStateResolution, LogsTheRebuildBlockAndWhatItFinalizesWhenAsked)
{
    // The first tree knows x only at 1, since app holds x,1 and its p,2 requires x, while other's
    // p,1 requires nothing. With p decided at 2, other needs x as well and holds it at 2, so the
    // tree with x,1 no longer fits.
    const DUGraph graph({L"p,2 requires x", L"p,1", L"x,1", L"x,2", L"product app,1 holds p,2 x,1",
                         L"instance app core refs p", L"product other,1 holds p,1 x,2",
                         L"instance other core refs p"});
    LogCapture log;

    GetProcessedInstallState(graph.State(), graph.Models(), true);

    // The whole error log is compared, so one rebuild of six lines is expected and no further
    // error. Here (none) means that x was still undecided; in the table row about a decision taken
    // back, the same line names a-1.0-core-nu,1.
    EXPECT_EQ((Lines{
                  L"Re-building dependency tree for DU x-1.0-core(nu) ",
                  L"Note that this is an expensive operation which can be avoided if install entries are at "
                  L"consistent levels.",
                  L"  Current revision:                  x-1.0-core-nu,1",
                  L"  Currently finalized revision:      (none)",
                  L"  Highest unpruned revision:         x-1.0-core-nu,1",
                  L"  Highest revision in referring IEs: x-1.0-core-nu,2",
              }),
              log.Lines(InstallLog::ErrorLevel));
    const Lines info = log.Lines(InstallLog::InfoLevel);
    // Calling front or back on an empty vector is undefined, so the test has to end here if
    // nothing was logged.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(L"Calculating processed install state...", info.front());
    EXPECT_EQ(0u, info.back().find(L"GetProcessedInstallState - took "));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Finalizing ref x-1.0-core(nu) as: x-1.0-core-nu,2"));
    EXPECT_FALSE(log.Contains(L"Finalizing ref x-1.0-core(nu) as: x-1.0-core-nu,1"));
}

TEST(ProcessedInstallStateResolution, LeavesOutALanguagePackDUWithoutFolderAndReadsNoOtherFolder)
{
    const DUGraph graph({L"a,1", L"a-1.0-fr,1 nofolder", L"product app,1 holds a,1",
                         L"instance app core refs a", L"product app-1.0-fr,1 holds a-1.0-fr,1"});
    LogCapture log;

    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(graph.State(), graph.Models(), false);

    ASSERT_TRUE(processed);
    // Only the DU without folder is dropped. The pack's own product DU app-1.0-fr,1 stays,
    // although the one DU the pack holds is gone.
    EXPECT_EQ(Expected({L"a,1", L"app,1", L"app-1.0-fr,1"}),
              testsupport::ShortTexts(*processed->GetRevisionedDUIds()));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"No DUFolder for du: a-1.0-fr-nu,1"));
    // Without a folder there is nothing to read: not the current directory either.
    for (const std::wstring& folder : graph.DUFoldersRead())
        EXPECT_EQ(0u, folder.find(L"/graph/")) << folder;
}

TEST(ProcessedInstallStateResolution, RefusesAStateWithAnOEMOrUnknownInstallEntry)
{
    // The OEM row has the ordinary type Product but a non-empty third argument. The other row
    // leaves that argument empty and casts 7 to a type that the resolution does not recognise.
    struct Row
    {
        const char* name;
        InstallEntry entry;
        std::wstring error;
    } rows[] = {
        {"OEM",
         InstallEntry(L"oem-1.0-core-nu", L"oem", L"maker", ResolvedID(L"oem-1.0-core-nu"),
                      InstallEntryType::Product),
         L"Can't process oem installs yet."},
        {"unknown type",
         InstallEntry(L"odd-1.0-core-nu", L"odd", L"", ResolvedID(L"odd-1.0-core-nu"),
                      static_cast<InstallEntryType>(7)),
         L"Unknown InstallEntryType."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Without the added entry this graph would resolve, so the entry alone causes the refusal.
        DUGraph graph({L"a,1", L"product app,1 holds a,1", L"instance app core refs a"});
        graph.State()->AddEntry(row.entry);
        LogCapture log;

        // Such a state is refused with a null pointer and a single error line, not with an
        // assertion, so callers have to check the result.
        EXPECT_FALSE(GetProcessedInstallState(graph.State(), graph.Models(), false));
        EXPECT_EQ(Lines{row.error}, log.Lines(InstallLog::ErrorLevel));
    }
}

// The expected set is worked out apart from the resolution: the instances are collected from the
// feature selection, and their DUs are looked up in an index of the whole media.
TEST(ProcessedInstallStateResolution, HoldsExactlyTheClosureOfAGeneratedProductAddedToAnEmptyManifest)
{
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 40;
    plan.features = 12;
    plan.bitnessEvery = 3;
    plan.requiredPerDu = 3;
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    const auto models = boost::make_shared<InstallModelManager>();
    const auto product = models->GetProductModelForFolder(ToWideString(media.productFolder));
    ASSERT_TRUE(product);
    const boost::shared_ptr<IFeatureInfo> selection =
        CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
    const std::wstring cache = temp.WSub("root/InstallData/InstallCache/");
    const auto manifest =
        SqliteManifest::GetSqliteManifest(temp.WSub("root/InstallData/InstallManifest.sqlite"),
                                          SqliteManifest::OpenOrCreate, L"gen.installiverse");
    const auto state =
        InstallStateMigrator::AddProduct(CurrentInstallState::GetCurrentInstallState(manifest, cache),
                                         product, selection, ToWideString(media.dunitFolder) + L"/", models);

    // What the selected instances reach over every DU of the media, and the product DU.
    const auto allDUs = boost::make_shared<InstallModel::DUMapIndex>();
    // Every DU of the media goes in, also those that no instance asks for. With only the needed
    // ones, the test could not show that the resolution leaves anything out.
    for (const testsupport::GeneratedDU& du : media.dus)
        allDUs->AddDU(models->GetDUModelForFolder(ToWideString(du.folder), true));
    const auto instances = boost::make_shared<InstanceList>();
    CollectTargetInstances(instances, selection);
    const auto reached = boost::make_shared<RevisionedIDSet>();
    CollectInstanceDUs(allDUs, *instances, reached);
    ASSERT_FALSE(reached->empty());
    // Some variants of the media are reached by no instance: "exactly" has something to leave out.
    ASSERT_LT(reached->size(), media.dus.size());
    // This is a copy because reached must stay without the product DU: the loop near the end
    // expects a model in the index for each of its members, and the product DU has none.
    RevisionedIDSet expected = *reached;
    expected.insert(product->getId());
    // Created after the setup, so that the check for an empty error log concerns the resolution
    // alone.
    LogCapture log;

    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(state, models, false);

    ASSERT_TRUE(processed);
    const boost::shared_ptr<std::set<RevisionedID>> revisions = processed->GetRevisionedDUIds();
    EXPECT_EQ(testsupport::ShortTexts(expected), testsupport::ShortTexts(*revisions));
    // insert returns false for a ResolvedID that is already present, so the loop fails if two
    // revisions of one DU both reach the result.
    std::set<ResolvedID> resolvedIds;
    for (const RevisionedID& revision : *revisions)
        EXPECT_TRUE(resolvedIds.insert(revision.GetResolvedID()).second) << revision.Text();
    for (const RevisionedID& du : *reached)
        EXPECT_TRUE(processed->GetDUIndex()->hasDU(du)) << du.Text();
    EXPECT_FALSE(processed->GetDUIndex()->hasDU(product->getId()));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(ProcessedInstallStateResolutionDeathTest, FailsWhenTheWorkingSetStopsShrinking)
{
    // x and y each wait for their higher revision, which only the cycle of x,2 and y,2
    // still requires once z is decided at 3.
    const DUGraph stuck({L"z,3", L"z,2 requires x", L"x,2 requires y", L"y,2 requires x", L"x,1", L"y,1",
                         L"product app,1 holds z,3 x,1 y,1", L"instance app core refs z, x, y",
                         L"product other,1 holds z,2 x,2 y,2", L"instance other core refs z"});
    // EXPECT_DEATH runs the block in a child process and matches the pattern against what the
    // child writes to stderr. The echo is created inside the block so that the logged working set
    // gets there; the failed assertion alone would not say which contexts were stuck.
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            GetProcessedInstallState(stuck.State(), stuck.Models(), false);
        },
        "Revisioned install state calculator: There is a cyclic dependency between enabled DUs that we "
        "cannot "
        "resolve to calculate the processed install state\\. DUs in working set:\n"
        "    Working set:  context: x-1\\.0-core\\(nu\\)\n"
        "                 revision: x-1\\.0-core-nu,1\n"
        "      Unpruned revision: x-1\\.0-core-nu,2\n"
        "      Unpruned revision: x-1\\.0-core-nu,1\n"
        "    Working set:  context: y-1\\.0-core\\(nu\\)\n"
        ".*Assert\\(false\\) failed");

    // A neutral context is not coordinated with the others, so it can end at another
    // neutral revision than the 32-bit context of the same reference.
    const DUGraph duplicate({L"a,2", L"a,3", L"product app,1 holds a,3", L"instance app core refs a nu",
                             L"product other,1 holds a,2", L"instance other core refs a 32"});
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            GetProcessedInstallState(duplicate.State(), duplicate.Models(), false);
        },
        "Duplicate revisioned ids for resolved id: a-1\\.0-core-nu\n"
        "  Revisioned id: a-1\\.0-core-nu,2\n"
        "  Revisioned id: a-1\\.0-core-nu,3\n"
        ".*Assert\\(!duplicatesDetected\\) failed.*Programming error: duplicate resolved ids detected in "
        "processed install state\\.  Aborting\\.\\.\\.");

    // This chain is valid and needs one handling each for a, b, c and d. With the limit at 3, the
    // resolution stops after c, and the working set it prints still holds d.
    const DUGraph chain({L"a,1 requires b", L"b,1 requires c", L"c,1 requires d", L"d,1",
                         L"product app,1 holds a,1 b,1 c,1 d,1", L"instance app core refs a"});
    // The override needs a name: an unnamed temporary would be destroyed at the end of its
    // statement, before the death test runs the chain.
    const testsupport::ScopedOverride<std::size_t> limit(SetRevisionResolutionHandlingLimit, 3);
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            GetProcessedInstallState(chain.State(), chain.Models(), false);
        },
        "Revision resolution stopped after 3 handlings\\.\n"
        "Revisioned install state calculator: .*\n"
        "    Working set:  context: d-1\\.0-core\\(nu\\)\n"
        "                 revision: d-1\\.0-core-nu,1\n"
        "      Unpruned revision: d-1\\.0-core-nu,1\n"
        ".*Assert\\(false\\) failed");
}

TEST(ProcessedInstallStateResolutionDeathTest, FailsOnAMissingStateOrModelManager)
{
    // The graph is valid, so the null argument is the only defect of each call, and the name in
    // the pattern tells which check fired.
    const DUGraph graph({L"a,1", L"product app,1 holds a,1", L"instance app core refs a"});
    EXPECT_VELMORA_ASSERT(GetProcessedInstallState(nullptr, graph.Models(), false), "installState\\) failed");
    EXPECT_VELMORA_ASSERT(GetProcessedInstallState(graph.State(), nullptr, false),
                          "installModelManager\\) failed");
}
} // namespace
