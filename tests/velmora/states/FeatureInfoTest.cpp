/*
 * Sets installing states on small feature trees and compares the whole tree, written out as one
 * line of text, with the expected line. MakeTree turns a builder into a root node, and Find and
 * States then walk it through GetChildren, which also creates the nodes below. That side effect
 * matters when default states are on, because creating a node writes its default. Log lines and
 * prerequisite questions are recorded by fakes, which are started or cleared after the set-up so
 * that they hold just the step under test.
 */
#include "velmora/states/FeatureInfo.h"

#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/states/FakeFeaturePrereqs.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

using testsupport::FakeFeaturePrereqs;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;

namespace
{
// Inputs of a tree that vary between tests; as constructed, nothing is installed, no defaults are
// written and state changes are not logged.
struct TreeOptions
{
    std::set<std::wstring> installed;
    bool applyDefaultStates = false;
    bool logStateChanges = false;
};

// Copies the installed ids into a new shared set, so changing the options afterwards does not
// reach the tree. The default argument is evaluated at each call, so trees made without explicit
// prerequisites do not share a fake.
boost::shared_ptr<FeatureInfo> MakeTree(
    const FeatureBuilder& root, const TreeOptions& options,
    const boost::shared_ptr<FakeFeaturePrereqs>& prereqs = boost::make_shared<FakeFeaturePrereqs>())
{
    return CreateRootFeatureInfo(root.Build(), boost::make_shared<std::set<std::wstring>>(options.installed),
                                 prereqs, options.applyDefaultStates, options.logStateChanges);
}

/// The first node with the id, in pre-order; building children on the way.
boost::shared_ptr<IFeatureInfo> Find(const boost::shared_ptr<IFeatureInfo>& node, const std::wstring& id)
{
    // Compares ids exactly, including case, so tests must spell them as in the builder.
    if (*node->GetId() == id)
        return node;
    const auto children = node->GetChildren();
    for (const auto& child : *children)
    {
        // An empty pointer means this subtree has no match, and the search goes on with the next
        // child. The children after a match are not visited, so their own children may still be
        // uncreated.
        if (const auto found = Find(child, id))
            return found;
    }
    return boost::shared_ptr<IFeatureInfo>();
}

/// "id=State" of every node in pre-order, the states as stored.
std::wstring States(const boost::shared_ptr<IFeatureInfo>& node)
{
    // Passing false reads the stored state even for a disabled feature; passing true would show
    // NoChange there and hide what was kept.
    std::wstring text = *node->GetId() + L"=" + InstallingStateToString(node->GetInstallingState(false));
    const auto children = node->GetChildren();
    for (const auto& child : *children)
        text += L" " + States(child);
    return text;
}

/// product
///   tools             visible
///     leaf
///     sibling
///     support         hidden, installs by default
///       supportPart
///   runtime           hidden, installs by default
///   extras            hidden, not installed by default
///   docs              expanded
FeatureBuilder ProductTree()
{
    return FeatureBuilder(L"product")
        .Children({
            FeatureBuilder(L"tools").Children({
                FeatureBuilder(L"leaf"),
                FeatureBuilder(L"sibling"),
                FeatureBuilder(L"support").Hidden().Children({FeatureBuilder(L"supportPart")}),
            }),
            FeatureBuilder(L"runtime").Hidden(),
            FeatureBuilder(L"extras").Hidden().NotInstalledByDefault(),
            FeatureBuilder(L"docs").Expanded(),
        });
}

// Must list each id of ProductTree: Uninstall on an absent feature is stored as NoChange, so a
// forgotten id would change the expected text of the uninstall row.
const std::set<std::wstring> AllOfProductTree = {
    L"product", L"tools", L"leaf", L"sibling", L"support", L"supportPart", L"runtime", L"extras", L"docs"};

// Install is kept by absent nodes, Uninstall and Repair by installed ones, and otherwise NoChange
// is stored; Patch and NoChange are kept by both. Each node decides for itself: with p absent,
// Repair gives p=NoChange but still reaches i as Repair.
TEST(FeatureInfo, EachNodeAdjustsTheRequestedStateToWhatIsInstalled)
{
    // p, with an installed child i and an absent child a; every node starts at Install
    // (its default), so a stored NoChange shows.
    const FeatureBuilder tree = FeatureBuilder(L"p").Children({FeatureBuilder(L"i"), FeatureBuilder(L"a")});
    struct Row
    {
        bool rootInstalled;
        InstallingState requested;
        const wchar_t* expected;
    } rows[] = {
        {false, InstallingState::NoChange, L"p=NoChange i=NoChange a=NoChange"},
        {false, InstallingState::Install, L"p=Install i=NoChange a=Install"},
        {false, InstallingState::Uninstall, L"p=NoChange i=Uninstall a=NoChange"},
        {false, InstallingState::Repair, L"p=NoChange i=Repair a=NoChange"},
        {false, InstallingState::Patch, L"p=Patch i=Patch a=Patch"},
        {true, InstallingState::NoChange, L"p=NoChange i=NoChange a=NoChange"},
        {true, InstallingState::Install, L"p=NoChange i=NoChange a=Install"},
        {true, InstallingState::Uninstall, L"p=Uninstall i=Uninstall a=NoChange"},
        {true, InstallingState::Repair, L"p=Repair i=Repair a=NoChange"},
        {true, InstallingState::Patch, L"p=Patch i=Patch a=Patch"},
    };
    for (const Row& row : rows)
    {
        // Names the row by the root's installed state and the number of the requested state, since
        // rows have no name of their own.
        SCOPED_TRACE(std::string(row.rootInstalled ? "installed " : "absent ") +
                     std::to_string(static_cast<int>(row.requested)));
        TreeOptions options;
        options.installed = {L"i"};
        if (row.rootInstalled)
            options.installed.insert(L"p");
        options.applyDefaultStates = true;
        const auto root = MakeTree(tree, options);
        // Reading the states here also creates i and a, so their defaults are written before the
        // request and cannot overwrite its result. It shows too that a default is stored as it is:
        // i starts at Install although it is installed.
        ASSERT_EQ(L"p=Install i=Install a=Install", States(root));

        root->SetInstallingState(row.requested);

        EXPECT_EQ(row.expected, States(root));
    }
}

// Installing leaf makes its absent parent tools Install, while product, already installed, stays
// at NoChange. Hidden default children of both ancestors come along: support with its supportPart,
// and runtime even though product itself does not change. The visible sibling and docs stay out,
// as does extras, which is hidden but not a default. Uninstalling tools changes its subtree and
// leaves product and runtime alone.
TEST(FeatureInfo, InstallSpreadsUpToTheAncestorsAndTheirHiddenDefaultChildrenOtherStatesOnlyDown)
{
    struct Row
    {
        const char* name;
        std::set<std::wstring> installed;
        const wchar_t* node;
        InstallingState state;
        const wchar_t* expected;
        // The one line expected in the log: just the node that was asked is reported, not the ones
        // its state spreads to.
        const wchar_t* logLine;
    } rows[] = {
        {"install a leaf",
         {L"product"},
         L"leaf",
         InstallingState::Install,
         L"product=NoChange tools=Install leaf=Install sibling=NoChange support=Install supportPart=Install "
         L"runtime=Install extras=NoChange docs=NoChange",
         L"Changing state of feature leaf to: Install"},
        {"uninstall an inner feature", AllOfProductTree, L"tools", InstallingState::Uninstall,
         L"product=NoChange tools=Uninstall leaf=Uninstall sibling=Uninstall support=Uninstall "
         L"supportPart=Uninstall runtime=NoChange extras=NoChange docs=NoChange",
         L"Changing state of feature tools to: Uninstall"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TreeOptions options;
        options.installed = row.installed;
        options.logStateChanges = true;
        const auto root = MakeTree(ProductTree(), options);
        // Capturing starts after the tree is made, so lines logged while building it cannot count.
        testsupport::LogCapture log;

        Find(root, row.node)->SetInstallingState(row.state);

        EXPECT_EQ(row.expected, States(root));
        EXPECT_EQ(std::vector<std::wstring>{row.logLine}, log.Lines());
    }
}

// Uninstall passes through the disabled p and c without changing them and still reaches q. Their
// Install comes from the default states, which makes a kept state differ from both Uninstall and
// NoChange.
TEST(FeatureInfo, AFeatureDisabledByItsOwnOrAnAncestorsPrerequisitesKeepsItsState)
{
    // r -> p -> c, r -> q; p's prerequisites failed, so p and c are disabled.
    const FeatureBuilder tree = FeatureBuilder(L"r").Children(
        {FeatureBuilder(L"p").Children({FeatureBuilder(L"c")}), FeatureBuilder(L"q")});
    const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
    // The fake gets the parent links separately from the tree; they let the failure of p count for
    // c as well.
    prereqs->Fail(L"p").SetParent(L"p", L"r").SetParent(L"c", L"p").SetParent(L"q", L"r");
    TreeOptions options;
    options.installed = {L"r", L"p", L"c", L"q"};
    options.applyDefaultStates = true;
    options.logStateChanges = true;
    const auto root = MakeTree(tree, options, prereqs);
    const auto c = Find(root, L"c");
    // Forgets the questions asked while the tree was built and searched, so the counts below
    // belong to the one Uninstall.
    prereqs->ClearAsks();
    testsupport::LogCapture log;

    root->SetInstallingState(InstallingState::Uninstall);

    EXPECT_EQ(L"r=Uninstall p=Install c=Install q=Uninstall", States(root));
    // A refused change is logged for p and for c, whereas q, changed by the spread from r, leaves
    // no line.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Changing state of feature r to: Uninstall",
                  L"Attempt to change installing state on a disabled feature.  Feature id: p",
                  L"Attempt to change installing state on a disabled feature.  Feature id: c"}),
              log.Lines(InstallLog::InfoLevel));
    for (const wchar_t* id : {L"r", L"p", L"c", L"q"})
    {
        SCOPED_TRACE(std::wstring(id));
        EXPECT_EQ(1, prereqs->AsksWithoutAncestors(id)) << "each feature is asked once per state setting";
    }

    // Setting the disabled node itself changes nothing either.
    c->SetInstallingState(InstallingState::Repair);
    // The stored Install survives, while the reading that considers prerequisites gives NoChange.
    // c itself has not failed; PrereqsPassed is false because of its parent p.
    EXPECT_EQ(InstallingState::Install, c->GetInstallingState(false));
    EXPECT_EQ(InstallingState::NoChange, c->GetInstallingState(true));
    EXPECT_FALSE(c->PrereqsPassed());
    EXPECT_EQ(InstallingState::Uninstall, Find(root, L"q")->GetInstallingState(true));
}

// Both nodes named "shared" use one stored state, since states are kept by id, so the node created
// last decides what both of them read.
TEST(FeatureInfo, DefaultStatesAreWrittenWhenANodeIsCreatedEvenOverARepeatedId)
{
    // "shared" occurs twice: installing by default under a, not under b.
    const FeatureBuilder tree = FeatureBuilder(L"r").Children({
        FeatureBuilder(L"a").Children({FeatureBuilder(L"shared")}),
        FeatureBuilder(L"b").NotInstalledByDefault().Children(
            {FeatureBuilder(L"shared").NotInstalledByDefault()}),
    });
    {
        SCOPED_TRACE("without default states");
        const auto root = MakeTree(tree, TreeOptions());
        EXPECT_EQ(L"r=NoChange a=NoChange shared=NoChange b=NoChange shared=NoChange", States(root));
    }

    TreeOptions options;
    options.applyDefaultStates = true;
    const auto root = MakeTree(tree, options);
    // Creates a and b but not their children. Calling States here instead would also create the
    // child of b and overwrite the state before it is checked.
    const auto children = root->GetChildren();
    const auto sharedUnderA = (*children->at(0)->GetChildren())[0];
    EXPECT_EQ(InstallingState::Install, sharedUnderA->GetInstallingState(false));

    // Creating b's children writes the other default under the same id.
    children->at(1)->GetChildren();
    EXPECT_EQ(InstallingState::NoChange, sharedUnderA->GetInstallingState(false));
}

// A child refers to its parent without owning it, so a caller holding just a child must expect
// GetParent to become empty.
TEST(FeatureInfo, ANodeKeptAfterItsRootIsReleasedHasNoParent)
{
    const FeatureBuilder tree =
        FeatureBuilder(L"r").Children({FeatureBuilder(L"c").Children({FeatureBuilder(L"g")})});
    boost::shared_ptr<FeatureInfo> root = MakeTree(tree, TreeOptions());
    // Watches the root without keeping it alive; a second shared pointer would make the expiry
    // check below fail.
    const boost::weak_ptr<FeatureInfo> weakRoot = root;
    const auto c = Find(root, L"c");
    ASSERT_EQ(root, c->GetParent());

    root.reset();

    // With the parent gone, Install has no ancestors to climb to; it still applies to c and
    // spreads down to g.
    EXPECT_TRUE(weakRoot.expired()) << "a child must not keep its parent alive";
    EXPECT_FALSE(c->GetParent());
    c->SetInstallingState(InstallingState::Install);
    EXPECT_EQ(L"c=Install g=Install", States(c));
}

// Name and description come back as the raw "#...#" text, Hidden reads back as display 2 and
// NotInstalledByDefault as default state 0. A feature built without an instance answers with an
// empty pointer.
TEST(FeatureInfo, AnswersItsModelFeatureAndKeepsItsChildren)
{
    const FeatureBuilder tree = FeatureBuilder(L"r").Children({
        FeatureBuilder(L"leaf")
            .Name(L"#leaf.name#")
            .Description(L"#leaf.description#")
            .Hidden()
            .NotInstalledByDefault()
            .WithInstance(InstanceBuilder(L"LeafInstance")),
    });
    TreeOptions options;
    // The second id belongs to no feature in the tree; an installed id without a node must do no
    // harm, and r stays absent.
    options.installed = {L"leaf", L"LEAF-not-this"};
    const auto root = MakeTree(tree, options);

    const auto first = root->GetChildren();
    const auto second = root->GetChildren();
    ASSERT_EQ(1u, first->size());
    // The list is new at each call but the nodes are kept, so a pointer from an earlier call still
    // refers to the node in use.
    EXPECT_NE(first, second) << "each call gives a new list";
    EXPECT_EQ((*first)[0], (*second)[0]) << "of the same nodes";
    const auto leaf = (*first)[0];
    EXPECT_EQ(L"#leaf.name#", *leaf->GetName());
    EXPECT_EQ(L"#leaf.description#", *leaf->GetDescription());
    EXPECT_EQ(2, leaf->GetDisplay());
    EXPECT_EQ(0, leaf->GetDefaultState());
    EXPECT_EQ(L"LeafInstance", leaf->GetInstance()->getId());
    EXPECT_FALSE(root->GetInstance());
    EXPECT_FALSE(root->GetParent());
    EXPECT_EQ(InstalledState::Installed, leaf->GetInstalledState());
    EXPECT_EQ(InstalledState::Absent, root->GetInstalledState());
}

// Each call passes exactly one null, and the expected text names that argument, so a failure of a
// different check would not satisfy the test.
TEST(FeatureInfoDeathTest, RefusesNullInputs)
{
    const auto feature = FeatureBuilder(L"r").Build();
    const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
    const auto installed = boost::make_shared<std::set<std::wstring>>();
    EXPECT_VELMORA_ASSERT(CreateRootFeatureInfo(feature, nullptr, prereqs, false, false),
                          "installedFeatureIds");
    EXPECT_VELMORA_ASSERT(CreateRootFeatureInfo(nullptr, installed, prereqs, false, false), "feature");
    EXPECT_VELMORA_ASSERT(CreateRootFeatureInfo(feature, installed, nullptr, false, false), "prereqSource");
}
} // namespace
