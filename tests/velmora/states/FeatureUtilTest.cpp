/*
 * Checks the functions that search, print, save, restore and adjust a whole feature tree. Most
 * tests build a tree from an installed set, put states on it through Set or SetInstallingState,
 * call one function, and compare its text or the tree as written by FeatureTreeToString. What a
 * function reports is checked per log level, with capturing begun after the set-up. Expected
 * states follow the rules of the nodes themselves: Install climbs to ancestors, other states go
 * only down, and a request that does not fit the installed state is stored as NoChange. DeltaLists
 * and DeltaFixture supply the inputs for adjusting a tree to an install delta.
 */
#include "velmora/states/FeatureUtil.h"

#include "model/IInstallDelta.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/InstallCalculator.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace velmora_test_feature_util
{
using testsupport::FakeFeaturePrereqs;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;

namespace
{
typedef std::vector<std::wstring> Lines;

/// A selection tree without default states or state logging.
boost::shared_ptr<IFeatureInfo> MakeTree(
    const FeatureBuilder& root, const std::set<std::wstring>& installed,
    const boost::shared_ptr<FakeFeaturePrereqs>& prereqs = boost::make_shared<FakeFeaturePrereqs>())
{
    // Both flags are off, so nodes start at NoChange and a state seen later was put there by the
    // test.
    return CreateRootFeatureInfo(root.Build(), boost::make_shared<std::set<std::wstring>>(installed), prereqs,
                                 false, false);
}

// Looks the node up ignoring case. A fatal assertion leaves only this helper, not the calling
// test, so after an unknown id the test is marked failed but runs on.
void Set(const boost::shared_ptr<IFeatureInfo>& root, const std::wstring& id, InstallingState state)
{
    const boost::shared_ptr<IFeatureInfo> node = FindFeatureById(root, id);
    ASSERT_TRUE(node) << testing::PrintToString(id);
    node->SetInstallingState(state);
}

// "Core" below docs comes before its sibling-level namesake "core", because a subtree is finished
// before the next child is tried. A search level by level would return the other node. An unknown
// id gives an empty pointer.
TEST(FeatureUtil, FindsTheFirstFeatureInPreOrderIgnoringCase)
{
    const auto root = MakeTree(
        FeatureBuilder(L"product")
            .Children({FeatureBuilder(L"docs").Children({FeatureBuilder(L"Core")}), FeatureBuilder(L"core")}),
        {});
    const auto docs = root->GetChildren()->at(0);
    EXPECT_EQ(docs->GetChildren()->at(0), FindFeatureById(root, L"CORE"));
    EXPECT_EQ(root, FindFeatureById(root, L"Product"));
    EXPECT_FALSE(FindFeatureById(root, L"nosuch"));
}

TEST(FeatureUtil, DumpsEveryNodeIndentedWithItsFlagsAndStates)
{
    const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
    // Failing tools before Install is requested keeps its state at NoChange, which the dump shows
    // next to Disabled.
    prereqs->Fail(L"tools");
    const auto root = MakeTree(
        FeatureBuilder(L"product").Children({FeatureBuilder(L"core").Hidden(), FeatureBuilder(L"tools")}),
        {L"core"}, prereqs);
    root->SetInstallingState(InstallingState::Install);
    // Begun after the states are set, so the captured lines are those of the dump alone.
    testsupport::LogCapture log;

    DumpFeatureTree(root);

    // Two blanks of indentation per level. The arrow joins the installed state and the installing
    // state: core is already installed, so the requested Install shows as NoChange.
    EXPECT_EQ((Lines{L"*** FEATURE TREE DUMP ***", L"product - Enabled | NotHidden | Absent->Install",
                     L"  core - Enabled | Hidden | Installed->NoChange",
                     L"  tools - Disabled | NotHidden | Absent->NoChange", L"*** END FEATURE TREE DUMP ***"}),
              log.Lines(InstallLog::InfoLevel));
}

// The listing leaves out the hidden core and indents by depth. The last line names features that
// are selected together with their children, deepest first: Install on tools also selects sdk. It
// makes product Install too, but product is missing there because docs is not selected.
TEST(FeatureUtil, AvailableFeaturesSectionListsShownFeaturesAndTheFullySelectedOnes)
{
    const auto root = MakeTree(FeatureBuilder(L"product")
                                   .Children({
                                       FeatureBuilder(L"core").Hidden(),
                                       FeatureBuilder(L"docs"),
                                       FeatureBuilder(L"tools").Children({FeatureBuilder(L"sdk")}),
                                   }),
                               {L"core"});
    Set(root, L"tools", InstallingState::Install);

    EXPECT_EQ(L"### Available features\n### ------------------\n### product\n###   docs\n###   tools\n"
              L"###     sdk\nfeatures=sdk,tools",
              GetAvailableFeaturesSection(root));
}

// Selection is judged from the installed state and the installing state together. An installed
// feature counts unless it is to be uninstalled; an absent one counts only when it is to be
// installed.
TEST(FeatureUtil, AFeatureIsSelectedWhenInstalledAndKeptOrToBeInstalled)
{
    struct Row
    {
        bool installed;
        InstallingState state;
        // Whether the prerequisites fail once the state has been stored.
        bool prereqsFail;
        bool considerPrereqs;
        bool expected;
    } rows[] = {
        {true, InstallingState::NoChange, false, false, true},
        {true, InstallingState::Repair, false, false, true},
        {true, InstallingState::Uninstall, false, false, false},
        // Failed prerequisites read NoChange when considered.
        {true, InstallingState::Uninstall, true, true, true},
        {true, InstallingState::Uninstall, true, false, false},
        {false, InstallingState::Install, false, true, true},
        {false, InstallingState::Install, true, true, false},
        {false, InstallingState::Install, true, false, true},
        // Repair on an absent feature is stored as NoChange.
        {false, InstallingState::Repair, false, false, false},
        {false, InstallingState::NoChange, false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << (row.installed ? "installed " : "absent ")
                     << testing::PrintToString(InstallingStateToString(row.state))
                     << (row.prereqsFail ? " failed" : "") << " consider " << row.considerPrereqs);
        const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
        const auto node =
            MakeTree(FeatureBuilder(L"f"),
                     row.installed ? std::set<std::wstring>{L"f"} : std::set<std::wstring>{}, prereqs);
        // The state is set while the prerequisites still pass, because a disabled feature would
        // refuse it. That is how a stored Uninstall can exist beside a failure: considered, it
        // reads NoChange and the installed feature counts as selected; not considered, it stays
        // Uninstall and does not.
        node->SetInstallingState(row.state);
        if (row.prereqsFail)
            prereqs->Fail(L"f");
        EXPECT_EQ(row.expected, IsFeatureSelected(node, row.considerPrereqs));
    }
}

// A feature is listed only if it and its children are selected, so one unselected child removes
// the parent but not the other children. With a and a1 installed and product absent, the list is
// "a1,a".
TEST(FeatureUtil, FeatureListHoldsFullySelectedFeaturesChildrenFirst)
{
    const FeatureBuilder abTree =
        FeatureBuilder(L"product")
            .Children({FeatureBuilder(L"a").Children({FeatureBuilder(L"a1")}), FeatureBuilder(L"b")});
    // With h hidden and absent, product is left out although it is installed and a is selected:
    // when hidden features are included, they count for their parent as well.
    const FeatureBuilder hiddenLeafTree =
        FeatureBuilder(L"product").Children({FeatureBuilder(L"a"), FeatureBuilder(L"h").Hidden()});
    struct Row
    {
        const char* name;
        FeatureBuilder tree;
        std::set<std::wstring> installed;
        const wchar_t* install; // a feature set to Install first, or nullptr
        const wchar_t* failing; // a feature whose prerequisites fail afterwards, or nullptr
        bool considerPrereqs;
        // Whether hidden features may appear in the list; the same installed set gives "a,product"
        // without them and "a,h,product" with them.
        bool includeHidden;
        const wchar_t* expected;
    } rows[] = {
        {"every node selected",
         abTree,
         {L"product", L"a", L"a1", L"b"},
         nullptr,
         nullptr,
         false,
         true,
         L"a1,a,b,product"},
        {"root not selected", abTree, {L"a", L"a1"}, nullptr, nullptr, false, true, L"a1,a"},
        {"nothing selected", abTree, {}, nullptr, nullptr, false, true, L""},
        {"hidden selected leaf left out",
         hiddenLeafTree,
         {L"product", L"a", L"h"},
         nullptr,
         nullptr,
         false,
         false,
         L"a,product"},
        {"hidden selected leaf included",
         hiddenLeafTree,
         {L"product", L"a", L"h"},
         nullptr,
         nullptr,
         false,
         true,
         L"a,h,product"},
        {"hidden unselected leaf keeps its parent out",
         hiddenLeafTree,
         {L"product", L"a"},
         nullptr,
         nullptr,
         false,
         true,
         L"a"},
        // a and its child a1 are to be installed (and product, but not b); a's own
        // prerequisites fail.
        {"failed prerequisites considered", abTree, {}, L"a", L"a", true, true, L"a1"},
        {"failed prerequisites not considered", abTree, {}, L"a", L"a", false, true, L"a1,a"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
        const auto root = MakeTree(row.tree, row.installed, prereqs);
        // Install comes before the failure, since a disabled feature would keep NoChange.
        // Installing a also sets a1 and product, but not b, so product is never fully selected in
        // these rows.
        if (row.install)
            Set(root, row.install, InstallingState::Install);
        // The fake is given no parent links here, so the failure belongs to a alone and a1 stays
        // in the list.
        if (row.failing)
            prereqs->Fail(row.failing);
        EXPECT_EQ(row.expected, GetFeatureListString(root, row.considerPrereqs, row.includeHidden));
    }
}

// The key is the feature list, "@@@", then the features to repair. The halves differ in form: the
// first is joined by "," and the second by ", ".
TEST(FeatureUtil, SelectionKeyJoinsTheFeatureListAndTheFeaturesToRepair)
{
    const FeatureBuilder tree = FeatureBuilder(L"product")
                                    .Children({
                                        FeatureBuilder(L"A1").WithInstance(InstanceBuilder(L"a1")),
                                        FeatureBuilder(L"b").WithInstance(InstanceBuilder(L"b")),
                                    });
    // With nothing selected and nothing to repair both halves are empty, yet the separator
    // remains.
    EXPECT_EQ(L"@@@", GetFeatureSelectionKey(MakeTree(tree, {})));

    // Repair reaches every installed node; only features with an instance are repaired.
    const auto root = MakeTree(tree, {L"product", L"A1", L"b"});
    root->SetInstallingState(InstallingState::Repair);
    // The feature A1 appears here as a1, the spelling of its instance id. product is set to Repair
    // as well but has no instance, so it shows up only in the first half of the key.
    EXPECT_EQ((std::set<std::wstring>{L"a1", L"b"}), *GetRepairFeatureIds(root));
    EXPECT_EQ(L"A1,b,product@@@a1, b", GetFeatureSelectionKey(root));
}

/// product
///   core      installed
///   docs
///   ""        installed
///   a^b
///   x|y
///   50%
/// product installed.
boost::shared_ptr<IFeatureInfo> OddIdsTree()
{
    // The ids contain the characters the saved text is built with: "^" between id and state, "|"
    // after each item and "%" for codes. The empty id checks that an item may begin directly with
    // "^".
    return MakeTree(FeatureBuilder(L"product")
                        .Children({FeatureBuilder(L"core"), FeatureBuilder(L"docs"), FeatureBuilder(L""),
                                   FeatureBuilder(L"a^b"), FeatureBuilder(L"x|y"), FeatureBuilder(L"50%")}),
                    {L"product", L"core", L""});
}

// A save followed by a restore must give back the same text even when ids contain separators.
// Those are written as codes, "a^b" as "a%5Eb" and "x|y" as "x%7Cy"; "%" becomes "%25", so an id
// that already looks like a code cannot be mistaken for one.
TEST(FeatureUtil, SavedStatesComeBackForEveryFeatureId)
{
    const auto root = OddIdsTree();
    // The requests fit the installed states, Uninstall and Repair on installed features and
    // Install on absent ones; otherwise they would be stored as NoChange and the saved text would
    // prove little.
    Set(root, L"core", InstallingState::Uninstall);
    Set(root, L"", InstallingState::Repair);
    Set(root, L"a^b", InstallingState::Install);
    Set(root, L"50%", InstallingState::Install);
    const std::wstring saved = FeatureTreeToString(root);
    ASSERT_EQ(L"product^NoChange|core^Uninstall|docs^NoChange|^Repair|a%5Eb^Install|x%7Cy^NoChange|"
              L"50%25^Install|",
              saved);

    // Moves the tree away from the saved states: installed features become Uninstall and the
    // absent a^b and 50% lose their Install. The assertion after it makes sure that the restore
    // has something to do.
    root->SetInstallingState(InstallingState::Uninstall);
    ASSERT_NE(saved, FeatureTreeToString(root));
    testsupport::LogCapture log;

    RestoreFeatureTreeInstallingState(root, saved);

    EXPECT_EQ(saved, FeatureTreeToString(root));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    // Seven items are product and its six children; the "|" at the end does not add an empty
    // eighth.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Total feature items is 7"));
}

// A bad item costs one error line and leaves its feature as it was, while the items after it are
// still applied. In "core|docs^Install|" core has no state and is reported, and docs still becomes
// Install. State names are read ignoring case, as "core^install" shows.
TEST(FeatureUtil, RestoreSkipsWhatItCannotApplyAndGoesOn)
{
    struct Row
    {
        const wchar_t* saved;
        const wchar_t* expected;
        Lines errors;
        // Counts the non-empty pieces between bars, whether or not they can be applied:
        // "CORE^Install||core^Uninstall|" has 2.
        int items;
    } rows[] = {
        {L"", L"product^NoChange|core^NoChange|docs^NoChange|", {}, 0},
        {L"core^install|", L"product^NoChange|core^Install|docs^NoChange|", {}, 1},
        {L"core^Broken|",
         L"product^NoChange|core^NoChange|docs^NoChange|",
         {L"  Unused feature state Broken"},
         1},
        {L"nosuch^Install|",
         L"product^NoChange|core^NoChange|docs^NoChange|",
         {L"  Can not find feature ID nosuch"},
         1},
        // A second piece of one id (ignoring case) is not found again.
        {L"CORE^Install||core^Uninstall|",
         L"product^NoChange|core^Install|docs^NoChange|",
         {L"  Can not find feature ID core"},
         2},
        {L"core|docs^Install|",
         L"product^NoChange|core^NoChange|docs^Install|",
         {L"  Saved feature item has no state: core"},
         2},
        // "%" codes are read in either case; an unknown one stays as written.
        {L"%44ocs^Install|co%72e^Install|",
         L"product^NoChange|core^NoChange|docs^NoChange|",
         {L"  Can not find feature ID %44ocs", L"  Can not find feature ID co%72e"},
         2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.saved)));
        // A new tree for each row, so that no state carries over. Since product is installed,
        // Install on core or docs leaves it at NoChange.
        const auto root =
            MakeTree(FeatureBuilder(L"product").Children({FeatureBuilder(L"core"), FeatureBuilder(L"docs")}),
                     {L"product"});
        testsupport::LogCapture log;

        RestoreFeatureTreeInstallingState(root, row.saved);

        EXPECT_EQ(row.expected, FeatureTreeToString(root));
        // The error shows the id as written in the text: "%44ocs" is looked up undecoded and
        // therefore does not match docs.
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel));
        // The finishing line is expected in the rows with errors too, which shows that a bad item
        // does not end the restore early.
        EXPECT_EQ((Lines{L"RestoreFeatureTreeInstallingState starts",
                         L"Total feature items is " + std::to_wstring(row.items),
                         L"RestoreFeatureTreeInstallingState finishes"}),
                  log.Lines(InstallLog::InfoLevel));
        EXPECT_EQ((Lines{L"Rollback the feature installing state",
                         L"  saved feature installing state   : " + std::wstring(row.saved)}),
                  log.Lines(InstallLog::DebugLevel));
    }
}

// The whole tree is first set to Uninstall, which the absent tools stores as NoChange, and the
// listed features are then set again. Repair mode requests Repair, which spreads from docs to
// guide but leaves product at Uninstall. Maintenance requests Install, which climbs from tools to
// product and turns its Uninstall into NoChange, while the unlisted core is still removed.
TEST(FeatureUtil, SetFeatureNodesToUninstallThenInstallsOrRepairsTheListedFeatures)
{
    struct Row
    {
        InstallMode mode;
        // Feature ids separated by commas. Case is ignored and an empty piece, as in
        // "tools,,DOCS", is passed over without an error, but blanks are not trimmed, so " tools"
        // is not found.
        const wchar_t* list;
        const wchar_t* expected;
        Lines errors;
        const wchar_t* infoLine; // a further Info line, or nullptr
    } rows[] = {
        {InstallMode::Repair,
         L"docs,tools",
         L"product^Uninstall|core^Uninstall|docs^Repair|guide^Repair|tools^NoChange|",
         {},
         nullptr},
        // Blanks belong to the ids.
        {InstallMode::Repair,
         L"docs, tools",
         L"product^Uninstall|core^Uninstall|docs^Repair|guide^Repair|tools^NoChange|",
         {L"Can not find feature  tools"},
         nullptr},
        // Install reaches the installed root, which then stays.
        {InstallMode::Maintenance,
         L"tools,,DOCS",
         L"product^NoChange|core^Uninstall|docs^NoChange|guide^NoChange|tools^Install|",
         {},
         nullptr},
        {InstallMode::Uninstall,
         L"docs",
         L"product^Uninstall|core^Uninstall|docs^Uninstall|guide^Uninstall|tools^NoChange|",
         {},
         L"InstallMode == Uninstall.  Ignoring featureList: docs"},
        {InstallMode::Install,
         L"",
         L"product^Uninstall|core^Uninstall|docs^Uninstall|guide^Uninstall|tools^NoChange|",
         {},
         nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.list)));
        // Only tools is absent, so one tree shows how each request ends on installed and on absent
        // features.
        const auto root = MakeTree(FeatureBuilder(L"product")
                                       .Children({
                                           FeatureBuilder(L"core"),
                                           FeatureBuilder(L"docs").Children({FeatureBuilder(L"guide")}),
                                           FeatureBuilder(L"tools"),
                                       }),
                                   {L"product", L"core", L"docs", L"guide"});
        testsupport::LogCapture log;

        SetFeatureNodesToUninstall(root, row.mode, row.list);

        EXPECT_EQ(row.expected, FeatureTreeToString(root));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel));
        // The opening line is expected in each mode; a row adds its own line after it, and the
        // comparison covers the order.
        Lines info{L"Setting feature nodes to uninstall state."};
        if (row.infoLine)
            info.push_back(row.infoLine);
        EXPECT_EQ(info, log.Lines(InstallLog::InfoLevel));
    }
}

/// The four lists an install delta is adjusted by; the other eight stay empty.
struct DeltaLists
{
    // The first two lists take plain text such as "docs-1.0-core-nu,1" and turn each entry into a
    // RevisionedID, which keeps the test rows short.
    DeltaLists(const std::vector<std::wstring>& dusToInstall, const std::vector<std::wstring>& dusToUninstall,
               const std::vector<QualifiedInstanceId>& added, const std::vector<QualifiedInstanceId>& removed)
        : m_dusToInstall(dusToInstall.begin(), dusToInstall.end()),
          m_dusToUninstall(dusToUninstall.begin(), dusToUninstall.end()), m_added(added), m_removed(removed)
    {
    }

    // Builds a new delta from copies of the lists, so one DeltaLists can be used repeatedly.
    boost::shared_ptr<IInstallDelta> Make() const
    {
        // The twelve lists are told apart by position alone. Neighbours often have the same type,
        // so swapping two of them, such as install and uninstall, would still compile and reverse
        // the meaning of a test.
        return boost::make_shared<InstallDelta>(
            boost::make_shared<std::vector<RevisionedID>>(m_dusToInstall),
            boost::make_shared<std::vector<RevisionedID>>(m_dusToUninstall),
            boost::make_shared<std::vector<QualifiedInstanceId>>(m_added),
            boost::make_shared<std::vector<QualifiedInstanceId>>(m_removed),
            boost::make_shared<std::vector<InstallEntry>>(), boost::make_shared<std::vector<InstallEntry>>(),
            boost::make_shared<std::vector<InstallEntry>>(), boost::make_shared<std::vector<InstallEntry>>(),
            boost::make_shared<std::vector<InstallEntryDU>>(),
            boost::make_shared<std::vector<InstallEntryDU>>(),
            boost::make_shared<std::vector<RevisionedID>>(), boost::make_shared<std::vector<RevisionedID>>());
    }

  private:
    // A DU named both here and in m_dusToUninstall is being replaced, which is what leads to
    // Repair.
    std::vector<RevisionedID> m_dusToInstall;
    std::vector<RevisionedID> m_dusToUninstall;
    // An instance listed here for the adjusted entry sets its feature to Install; one in m_removed
    // sets it to Uninstall.
    std::vector<QualifiedInstanceId> m_added;
    std::vector<QualifiedInstanceId> m_removed;
};

// The install entry the tree is adjusted for. Instances in the delta are qualified by an entry,
// and those under a different one are passed over.
const std::wstring Entry = L"app-1.0-core-nu";

/// product
///   core    instance Core -> core-1.0-core          installed
///   docs    instance docs -> docs-1.0-core          installed
///   tools   instance tools -> tools, docs           installed
///   extra   instance extra -> extra-1.0-core
///   late    instance late  -> extra-1.0-core        set to Install
/// product installed.
struct DeltaFixture
{
    // Shared by the delta tests, which change its states, so each row makes a new fixture.
    boost::shared_ptr<IFeatureInfo> root;
    boost::shared_ptr<InstallModel::IDUIndex> index;

    DeltaFixture()
    {
        // Makes an instance with one reference per DU, each given "nu". The references leave out
        // the "-nu,1" with which the index below spells the same DUs.
        const auto instance = [](const wchar_t* id, std::vector<std::wstring> refs) {
            InstanceBuilder builder(id);
            for (const std::wstring& ref : refs)
                builder.DURef(ref, {L"nu"});
            return builder;
        };
        // Two DUs are shared on purpose: docs-1.0-core by docs and tools, extra-1.0-core by extra
        // and late. This shows whether a feature is judged by its complete set of DUs and by its
        // own instance.
        root =
            MakeTree(FeatureBuilder(L"product")
                         .Children({
                             FeatureBuilder(L"core").WithInstance(instance(L"Core", {L"core-1.0-core"})),
                             FeatureBuilder(L"docs").WithInstance(instance(L"docs", {L"docs-1.0-core"})),
                             FeatureBuilder(L"tools").WithInstance(
                                 instance(L"tools", {L"tools-1.0-core", L"docs-1.0-core"})),
                             FeatureBuilder(L"extra").WithInstance(instance(L"extra", {L"extra-1.0-core"})),
                             FeatureBuilder(L"late").WithInstance(instance(L"late", {L"extra-1.0-core"})),
                         }),
                     {L"product", L"core", L"docs", L"tools"});
        // Gives the tree one Install that the delta does not confirm, so the tests can see it
        // being cleared. product is installed and stays at NoChange.
        Set(root, L"late", InstallingState::Install);
        // Holds each DU referenced above once, at revision 1, the same revision the delta lists
        // use.
        index = testsupport::MakeDUIndex({
            testsupport::DUBuilder(L"core-1.0-core-nu,1").Build(),
            testsupport::DUBuilder(L"docs-1.0-core-nu,1").Build(),
            testsupport::DUBuilder(L"tools-1.0-core-nu,1").Build(),
            testsupport::DUBuilder(L"extra-1.0-core-nu,1").Build(),
        });
    }
};

// The delta decides over what was selected before. In the second row EXTRA was added and becomes
// Install, CORE was removed and becomes Uninstall, both matched ignoring case. docs becomes Repair
// because its single DU is in both DU lists; tools shares that DU, but its other one is only
// uninstalled, so it stays at NoChange. late loses its Install, as its instance was added under a
// different entry.
TEST(FeatureUtil, AdjustsFeatureStatesToTheDeltaOfTheInstallEntry)
{
    struct Row
    {
        const char* name;
        DeltaLists delta;
        const wchar_t* expected;
    } rows[] = {
        {"empty delta: Install becomes NoChange", DeltaLists({}, {}, {}, {}),
         L"product^NoChange|core^NoChange|docs^NoChange|tools^NoChange|extra^NoChange|late^NoChange|"},
        // docs's only DU is uninstalled and installed again (apart from case): repaired;
        // tools has a DU that is not. Instances of another entry do not count.
        {"entry's instances and repaired DUs",
         DeltaLists(
             {L"docs-1.0-core-nu,1"}, {L"DOCS-1.0-core-nu,1", L"tools-1.0-core-nu,1"},
             {QualifiedInstanceId(L"EXTRA", Entry), QualifiedInstanceId(L"late", L"other-1.0-core-nu")},
             {QualifiedInstanceId(L"CORE", Entry)}),
         L"product^NoChange|core^Uninstall|docs^Repair|tools^NoChange|extra^Install|late^NoChange|"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DeltaFixture fixture;
        // Confirms the starting point, above all the Install on late, without which the first row
        // would pass even if nothing were adjusted.
        ASSERT_EQ(L"product^NoChange|core^NoChange|docs^NoChange|tools^NoChange|extra^NoChange|late^Install|",
                  FeatureTreeToString(fixture.root));
        testsupport::LogCapture log;

        AdjustFeatureStatesByDelta(fixture.root, Entry, row.delta.Make(), fixture.index);

        EXPECT_EQ(row.expected, FeatureTreeToString(fixture.root));
        EXPECT_EQ(Lines{L"Adjusting feature states according to delta..."}, log.Lines(InstallLog::InfoLevel));
    }
}

// Four identifiers become three, since "A-1.0-core-nu,10" equals "a-1.0-core-nu,10" apart from
// case and the spelling met first stays. Revisions are compared as numbers, so 2 comes before 10,
// which plain text order would reverse. The name weighs more than the revision: zz is last despite
// its revision 1.
TEST(FeatureUtil, CollectRevisionedIDsDropsDuplicatesInIdentifierOrder)
{
    const auto ids = CollectRevisionedIDs(boost::make_shared<std::vector<RevisionedID>>(
        std::vector<RevisionedID>{RevisionedID(L"zz-1.0-core-nu,1"), RevisionedID(L"a-1.0-core-nu,10"),
                                  RevisionedID(L"A-1.0-core-nu,10"), RevisionedID(L"a-1.0-core-nu,2")}));
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : *ids)
        texts.push_back(id.Text());
    EXPECT_EQ((Lines{L"a-1.0-core-nu,2", L"a-1.0-core-nu,10", L"zz-1.0-core-nu,1"}), texts);
}

// Going to a set drops the repeated "b"; going from a set to a vector keeps the set's order, so a
// comes before bb although it was given second.
TEST(FeatureUtil, ConvertsBetweenContainersOfLinesAndIdentifiers)
{
    EXPECT_EQ((std::set<std::wstring>{L"a", L"b"}),
              *StringVectorToSet(boost::make_shared<Lines>(Lines{L"b", L"a", L"b"})));
    const auto ids = boost::make_shared<std::set<RevisionedID>>(
        std::set<RevisionedID>{RevisionedID(L"bb-1.0-core-nu,1"), RevisionedID(L"a-1.0-core-nu,2")});
    EXPECT_EQ(
        (std::vector<RevisionedID>{RevisionedID(L"a-1.0-core-nu,2"), RevisionedID(L"bb-1.0-core-nu,1")}),
        *RevisionedIDSetToVector(ids));
}

// An instance cannot be added and removed by the same delta, and the adjustment asserts instead of
// choosing one. The two entries differ in case, core and Core, so the conflict is found only
// because ids match ignoring case.
TEST(FeatureUtilDeathTest, AnInstanceBothInstalledAndUninstalledIsAnInconsistentDelta)
{
    DeltaFixture fixture;
    // Made outside the macro, so that the assertion expected below can come only from the
    // adjustment itself.
    const auto delta =
        DeltaLists({}, {}, {QualifiedInstanceId(L"core", Entry)}, {QualifiedInstanceId(L"Core", Entry)})
            .Make();
    EXPECT_VELMORA_ASSERT_MSG(AdjustFeatureStatesByDelta(fixture.root, Entry, delta, fixture.index),
                              "!uninstallInstance", "Inconsistent state for feature: core");
}
} // namespace
} // namespace velmora_test_feature_util
