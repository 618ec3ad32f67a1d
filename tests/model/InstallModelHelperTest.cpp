/*
 * Tests the free functions that walk an install model: feature trees, required-DU closures, action
 * references and feature prerequisites. The models are built in memory by fixture makers, handed
 * to one function, and the result is flattened into a vector of texts so that one comparison
 * checks both content and order. The collecting functions write into a set, vector or map the
 * caller owns, and several tests fill that container beforehand to show what is kept. A LogCapture
 * is created before the call under test wherever the log, or its silence, is part of the expected
 * behaviour.
 */
#include "model/InstallModelHelper.h"

#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/SequenceRef.h"
#include "model/ModelIndexFixtures.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"

#include <gtest/gtest.h>

namespace velmora_test_install_model_helper
{
using namespace InstallModel;
using modeltest::DeclaredPrerequisite;
using modeltest::MakeDU;
using modeltest::MakeFeature;
using modeltest::MakeIndex;
using modeltest::MakeInstance;
using modeltest::PrerequisiteRef;
using testsupport::Text;

namespace
{
// The vector keeps the set's own iteration order, so expected lists must be written in that order,
// not in the order of insertion.
std::vector<std::wstring> Texts(const RevisionedIDSet& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.w_str());
    return texts;
}

// List order is kept, duplicates included, which is what lets a test tell a pre-order walk from
// another one.
std::vector<std::wstring> FeatureIds(const IFeature::FeatureList& features)
{
    std::vector<std::wstring> ids;
    for (const auto& feature : features)
        ids.push_back(feature->getId());
    return ids;
}

// The collectors add to the set they are given, so each check needs a fresh one to keep earlier
// results out.
boost::shared_ptr<RevisionedIDSet> NewSet()
{
    return boost::shared_ptr<RevisionedIDSet>(new RevisionedIDSet);
}

// ---- Feature trees.

TEST(InstallModelHelper, FeatureWalksGoInPreOrder)
{
    // "root" and "one" carry no instance. The walk therefore yields five features but three
    // instances, and a feature without an instance must not leave a null in the instance list.
    const auto root =
        MakeFeature(L"root", nullptr,
                    {MakeFeature(L"one", nullptr, {MakeFeature(L"one.a", MakeInstance(L"InstA", {}))}),
                     MakeFeature(L"two", MakeInstance(L"InstTwo", {}),
                                 {MakeFeature(L"two.a", MakeInstance(L"InstTwoA", {}))})});

    EXPECT_EQ((std::vector<std::wstring>{L"root", L"one", L"one.a", L"two", L"two.a"}),
              FeatureIds(*GetAllFeatures(root)));
    std::vector<std::wstring> instanceIds;
    const auto instances = GetFeatureInstances(root);
    for (const auto& instance : *instances)
        instanceIds.push_back(instance->getId());
    EXPECT_EQ((std::vector<std::wstring>{L"InstA", L"InstTwo", L"InstTwoA"}), instanceIds);

    // The lookup ignores case: "instTWOa" finds the instance "InstTwoA", and the result is the
    // feature that holds it, not the instance.
    const auto found = FindFeatureByInstanceId(root, L"instTWOa");
    ASSERT_TRUE(found);
    EXPECT_EQ(L"two.a", found->getId());
    // An empty id, an unknown id and a null root all give a null feature. The tree holds two
    // features without an instance, and the empty id must not match those.
    EXPECT_FALSE(FindFeatureByInstanceId(root, L""));
    EXPECT_FALSE(FindFeatureByInstanceId(root, L"missing"));
    EXPECT_FALSE(FindFeatureByInstanceId(nullptr, L"InstA"));
    // A null root still gives a list that can be dereferenced, just an empty one.
    EXPECT_TRUE(GetAllFeatures(nullptr)->empty());
}

// ---- Required-DU closures.

TEST(InstallModelHelper, RequiredDUClosureTerminatesOnCyclesAndSkipsUnknownDUs)
{
    // a -> b -> c -> a closes a cycle; c also requires a DU the index lacks; d is
    // unreachable.
    const auto index = MakeIndex({MakeDU(L"a-1.0-core-nu,1", {L"b-1.0-core"}),
                                  MakeDU(L"b-1.0-core-nu,1", {L"c-1.0-core", L"a-1.0-core"}),
                                  MakeDU(L"c-1.0-core-nu,1", {L"missing-1.0-core", L"a-1.0-core"}),
                                  MakeDU(L"d-1.0-core-nu,1")});
    // Capturing starts before the walk because the unknown DU "missing-1.0-core" has to be passed
    // over without a log line.
    testsupport::LogCapture log;
    const auto ids = NewSet();
    // Starting at b, the walk adds b, then its requirements c and a. Both c and a lead back to DUs
    // already in the set, which is where it stops. The start itself belongs to the result.
    CollectRequiredDUIds(index, RefID(L"b-1.0-core"), ids, ObjectModel::_32);
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core-nu,1", L"b-1.0-core-nu,1", L"c-1.0-core-nu,1"}),
              Texts(*ids));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // The destination-first spelling runs the same walk and only adds.
    const auto more = NewSet();
    // This id is not in the index. It survives the call and makes the total four: z, plus a, b and
    // c from the closure of c.
    more->insert(RevisionedID(L"z-1.0-core-nu,1"));
    CollectRequiredDUIds(more, index, RefID(L"c-1.0-core"), ObjectModel::_64);
    EXPECT_EQ(4u, more->size());

    // A start reference the index cannot resolve leaves the set empty, just as an unknown
    // requirement adds nothing.
    const auto none = NewSet();
    CollectRequiredDUIds(index, RefID(L"missing-1.0-core"), none, ObjectModel::_32);
    EXPECT_TRUE(none->empty());
}

TEST(InstallModelHelper, ANeutralDUServesBothBitnessesAndItsRequirementsFollowEach)
{
    // The instance asks for lib in 32 and 64; lib exists only as neutral and requires
    // dep, which has both variants: each object model pulls its own dep.
    const auto index =
        MakeIndex({MakeDU(L"lib-1.0-core-nu,1", {L"dep-1.0-core"}), MakeDU(L"dep-1.0-core-32,1"),
                   MakeDU(L"dep-1.0-core-64,1"), MakeDU(L"dep-1.0-core-nu,1")});
    // In the 32 pass lib falls back to its neutral variant but dep resolves to dep-32; in the 64
    // pass dep resolves to dep-64. The neutral dep must stay out, since a matching variant exists
    // in both passes.
    const auto ids = NewSet();
    CollectFeatureDUs(index, MakeInstance(L"i", {{L"lib-1.0-core", {L"32", L"64"}}}), ids);
    EXPECT_EQ((std::vector<std::wstring>{L"dep-1.0-core-32,1", L"dep-1.0-core-64,1", L"lib-1.0-core-nu,1"}),
              Texts(*ids));
}

TEST(InstallModelHelper, ProductInstanceDUsLeavePatchInstancesOut)
{
    const auto index = MakeIndex({MakeDU(L"app-1.0-core-nu,1"), MakeDU(L"fix-1.0-core-nu,1")});
    // The two instances differ in the trailing argument 1 of "fix", which makes it a patch
    // instance. Everything else is alike, so a difference between the two collections comes from
    // that alone.
    const auto root =
        MakeFeature(L"root", nullptr,
                    {MakeFeature(L"app", MakeInstance(L"app", {{L"app-1.0-core", {L"nu"}}})),
                     MakeFeature(L"fix", MakeInstance(L"fix", {{L"fix-1.0-core", {L"nu"}}}, 1))});
    // The tree-wide collector does not look at the patch mark and takes both DUs; the product
    // collector below drops "fix".
    const auto all = NewSet();
    CollectFeatureTreeDUs(index, root, all);
    EXPECT_EQ((std::vector<std::wstring>{L"app-1.0-core-nu,1", L"fix-1.0-core-nu,1"}), Texts(*all));
    const auto product = NewSet();
    CollectProductInstanceDUs(index, root, product);
    EXPECT_EQ((std::vector<std::wstring>{L"app-1.0-core-nu,1"}), Texts(*product));
}

TEST(InstallModelHelper, FindHighestRevisionDUComparesRevisionsAcrossObjectModels)
{
    // One case: the DUs in the index and the id expected back for app-1.0-core.
    struct Row
    {
        const char* name;
        std::vector<std::wstring> indexed;
        std::wstring expected;
    };
    // Revisions compare number by number, not as text: 1.10 beats 1.2 because 10 is greater than
    // 2. A missing part counts as zero, so 1.2 and 1.2.0 tie and the 32 variant stays. The neutral
    // variant wins when its revision is higher or when it is the sole candidate.
    const Row rows[] = {
        {"64 is higher", {L"app-1.0-core-32,1.2", L"app-1.0-core-64,1.10"}, L"app-1.0-core-64,1.10"},
        {"tie keeps 32", {L"app-1.0-core-32,1.2", L"app-1.0-core-64,1.2.0"}, L"app-1.0-core-32,1.2"},
        {"neutral higher", {L"app-1.0-core-32,1.2", L"app-1.0-core-nu,2"}, L"app-1.0-core-nu,2"},
        {"only neutral", {L"app-1.0-core-nu,3"}, L"app-1.0-core-nu,3"},
        {"none", {L"other-1.0-core-nu,3"}, L"<none>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<boost::shared_ptr<DeploymentUnit>> dus;
        for (const std::wstring& id : row.indexed)
            dus.push_back(MakeDU(id));
        // Each row gets an index of its own, so variants of one row cannot influence the next.
        const auto found = FindHighestRevisionDU(RefID(L"app-1.0-core"), MakeIndex(dus));
        EXPECT_EQ(row.expected, found ? found->getId().w_str() : L"<none>");
    }
}

// ---- Action references.

TEST(InstallModelHelper, FindActionRefsEntersSequencesButNotNestedRootSequences)
{
    // All elements share this one source id; the search is about element ids and nesting, so the
    // source plays no part in the expectations.
    const boost::shared_ptr<RevisionedID> source(new RevisionedID(L"app-1.0-core-nu,1"));
    const auto text = [](const wchar_t* value) { return WStringPtr(new std::wstring(value)); };
    const auto action = [&](const wchar_t* id) {
        return boost::shared_ptr<IDUSeedElement>(new ActionRef(
            source, text(id), nullptr, ElementListPtr<IArgData>(new ElementList<IArgData>), nullptr));
    };
    const auto list = [](std::vector<boost::shared_ptr<IDUSeedElement>> elements) {
        return ElementListPtr<IDUSeedElement>(new ElementList<IDUSeedElement>(std::move(elements)));
    };
    // The three candidates differ in letter case or position. The search text "Copy" equals none
    // of them exactly, so a match proves that ids compare without regard to case.
    const auto nestedDeep = action(L"COPY");
    const auto top = action(L"copy");
    const auto inRoot = action(L"copy");
    // The nested action sits two levels down, in a declaration inside a sequence reference, and
    // must be found. The one inside the root sequence must not be, although its id matches.
    const auto elements = list({
        top,
        action(L"other"),
        boost::shared_ptr<IDUSeedElement>(new PropertyElement(source, text(L"p"), text(L"v"))),
        boost::shared_ptr<IDUSeedElement>(
            new SequenceRef(source, text(L"main"),
                            list({boost::shared_ptr<IDUSeedElement>(new SequenceDeclaration(
                                source, text(L"inner"), nullptr, nullptr, list({nestedDeep})))}))),
        boost::shared_ptr<IDUSeedElement>(
            new RootSequence(RootSequenceType::Install, source, list({inRoot}))),
    });

    testsupport::LogCapture log;
    std::vector<boost::shared_ptr<IActionRef>> found;
    FindActionRefs(L"Copy", elements, found);
    // Stops the test before the indexing below if the count is off. Matches come in document
    // order, top level first.
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(top, found[0]);
    EXPECT_EQ(nestedDeep, found[1]);
    // The nested root sequence is not entered but reported, and exactly once.
    EXPECT_EQ(1u, log.Count(L"Unrecognized seed element present in root sequence: 3")) << log.Dump();
}

// ---- Feature prerequisites.

std::vector<std::wstring> PrerequisiteIds(const FeaturePrereqMap& map, const std::wstring& featureId)
{
    std::vector<std::wstring> ids;
    const auto found = map.find(featureId);
    // A feature without an entry reads as "<no entry>", which keeps it apart from a feature whose
    // entry is an empty list.
    if (found == map.end())
        return {L"<no entry>"};
    for (const auto& prerequisite : *found->second)
        ids.push_back(Text(prerequisite->GetId()));
    return ids;
}

// Returns the very object held in the list, so callers can compare identities. The feature must
// have an entry, because at() throws otherwise; an id that is not listed gives null.
boost::shared_ptr<IPrerequisite> FindPrerequisite(const FeaturePrereqMap& map, const std::wstring& featureId,
                                                  const std::wstring& id)
{
    for (const auto& prerequisite : *map.at(featureId))
    {
        if (Text(prerequisite->GetId()) == id)
            return prerequisite;
    }
    return nullptr;
}

TEST(InstallModelHelper, FeaturePrerequisitesMergeReferencesAndInheritDUDeclarations)
{
    // "space" gets a reason of its own here so that the merge below has something to override.
    const auto space = DeclaredPrerequisite(L"space", L"error", L"#space.reason#");
    const auto memory = DeclaredPrerequisite(L"memory", L"warn");
    const auto network = DeclaredPrerequisite(L"network");
    // "patched" is declared by the patch DU alone; if it turned up in a list, a patch instance
    // would have contributed.
    const auto index = MakeIndex({
        MakeDU(L"engine-1.0-core-nu,1", {}, {space, memory}),
        MakeDU(L"net-1.0-core-nu,1", {}, {network}),
        MakeDU(L"plain-1.0-core-nu,1"),
        MakeDU(L"patch-1.0-core-nu,1", {}, {DeclaredPrerequisite(L"patched")}),
    });
    const auto own = DeclaredPrerequisite(L"licence");
    // The leaf references "space" with a reason of its own, declares "licence" itself.
    const auto leaf = MakeFeature(L"leaf", MakeInstance(L"leaf", {{L"engine-1.0-core", {L"nu"}}}), {},
                                  {PrerequisiteRef(L"space", L"#leaf.reason#"), own});
    const auto net = MakeFeature(L"net", MakeInstance(L"net", {{L"net-1.0-core", {L"nu"}}}));
    const auto patch = MakeFeature(L"patch", MakeInstance(L"patch", {{L"patch-1.0-core", {L"nu"}}}, 1));
    // "group" and "root" have neither an instance nor prerequisites of their own, so what their
    // lists hold must come from below.
    const auto root =
        MakeFeature(L"root", nullptr,
                    {MakeFeature(L"group", nullptr, {leaf, net}), patch,
                     MakeFeature(L"plain", MakeInstance(L"plain", {{L"plain-1.0-core", {L"nu"}}}))});

    testsupport::LogCapture log;
    FeaturePrereqMap map;
    BuildFeaturePrerequisites(root, map, index);
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // The feature's own list in document order, then the unreferenced declarations of
    // its DUs in identifier order.
    EXPECT_EQ((std::vector<std::wstring>{L"space", L"licence", L"memory"}), PrerequisiteIds(map, L"leaf"));
    // "net" references nothing, so the declaration of its DU is simply inherited.
    EXPECT_EQ((std::vector<std::wstring>{L"network"}), PrerequisiteIds(map, L"net"));
    // Ancestors carry the declarations of all their descendants' DUs, as declared, DU by
    // DU in identifier order ("net-1.0-core-nu,1" is shorter than "engine-...").
    EXPECT_EQ((std::vector<std::wstring>{L"network", L"space", L"memory"}), PrerequisiteIds(map, L"group"));
    // Same as "group": the two further children, patch and plain, add nothing on the way up.
    EXPECT_EQ((std::vector<std::wstring>{L"network", L"space", L"memory"}), PrerequisiteIds(map, L"root"));
    // Patch instances contribute nothing; a DU without prerequisites neither.
    EXPECT_EQ(std::vector<std::wstring>{}, PrerequisiteIds(map, L"patch"));
    // Both still have an entry with an empty list, since a missing one would read "<no entry>".
    EXPECT_EQ(std::vector<std::wstring>{}, PrerequisiteIds(map, L"plain"));

    // The reference became a new prerequisite: its own reason, the declaration's type,
    // description and condition. The declaration itself is not in the leaf's list.
    const auto merged = FindPrerequisite(map, L"leaf", L"space");
    // A null here would crash the member calls that follow, so the test has to end at this point.
    ASSERT_TRUE(merged);
    EXPECT_NE(space, merged);
    EXPECT_EQ(nullptr, merged->GetRef());
    EXPECT_EQ(L"#leaf.reason#", Text(merged->GetReason()));
    EXPECT_EQ(L"error", Text(merged->GetPrerequisiteType()));
    EXPECT_EQ(L"#space.description#", Text(merged->GetDescription()));
    EXPECT_EQ(space->GetCondition(), merged->GetCondition());
    EXPECT_EQ(space->GetChildElements(), merged->GetChildElements());
    // Declarations are passed on by identity: the leaf's own one, and "space" as seen by the
    // ancestor. Only the leaf's reference led to a new object.
    EXPECT_EQ(own, FindPrerequisite(map, L"leaf", L"licence"));
    EXPECT_EQ(space, FindPrerequisite(map, L"group", L"space"));
}

TEST(InstallModelHelper, UnresolvedAndAmbiguousPrerequisiteReferencesAreLoggedAndLeftOut)
{
    // Two DUs declare the same id, so a reference to it cannot be settled in favour of either.
    const auto index = MakeIndex({MakeDU(L"one-1.0-core-nu,1", {}, {DeclaredPrerequisite(L"twice")}),
                                  MakeDU(L"two-1.0-core-nu,1", {}, {DeclaredPrerequisite(L"twice")})});
    // Three ways to fail: an id declared twice, an id declared nowhere, and an id that differs
    // from a declared one in case alone.
    const auto root =
        MakeFeature(L"root", MakeInstance(L"root", {{L"one-1.0-core", {L"nu"}}, {L"two-1.0-core", {L"nu"}}}),
                    {}, {PrerequisiteRef(L"twice"), PrerequisiteRef(L"nowhere"), PrerequisiteRef(L"TWICE")});

    testsupport::LogCapture log;
    FeaturePrereqMap map;
    BuildFeaturePrerequisites(root, map, index);
    // Neither "twice" declaration is added: both are referenced.
    EXPECT_EQ(std::vector<std::wstring>{}, PrerequisiteIds(map, L"root"));
    // The message names the reference and the feature, and is logged as an error while the build
    // itself goes on.
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"CollectFeaturePrerequisites: multiple prereqs with id: twice, referenced from feature: "
        L"root"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"CollectFeaturePrerequisites: No prereq with id: nowhere, referenced from feature: root"));
    // Reference ids compare case-sensitively.
    EXPECT_TRUE(log.Contains(L"No prereq with id: TWICE"));
}

TEST(InstallModelHelper, CollectingPrerequisitesWithoutTheDUMapLogsButKeepsOwnDeclarations)
{
    const auto own = DeclaredPrerequisite(L"own");
    const auto feature = MakeFeature(L"lonely", nullptr, {}, {own, PrerequisiteRef(L"space")});
    testsupport::LogCapture log;
    FeaturePrereqMap map;
    // An entry that exists beforehand triggers the "already contains a mapping" message checked
    // below.
    map[L"lonely"].reset(new IFeature::PrerequisiteList);
    // The empty map means the feature's DUs are unknown. The reference to "space" then cannot be
    // resolved and is dropped, while "own" needs no lookup and stays.
    CollectFeaturePrerequisites(feature, FeatureToPrereqDUsMap(), map, MakeIndex({}));
    EXPECT_EQ((std::vector<std::wstring>{L"own"}), PrerequisiteIds(map, L"lonely"));
    EXPECT_TRUE(log.Contains(L"featurePrereqMap already contains a mapping for feature.  Id: lonely"));
    // A single call logs this message twice for the one feature, and the count pins that.
    EXPECT_EQ(2u,
              log.Count(L"CollectFeaturePrerequisites: Feature not in featureToPrereqDUsMap.  Id: lonely"));
}

TEST(InstallModelHelperDeathTest, DuplicateFeatureIdsAreFatal)
{
    // The two features called "same" sit at different depths under different parents, so the check
    // must cover the whole tree and not just siblings.
    const auto root = MakeFeature(
        L"root", nullptr, {MakeFeature(L"same"), MakeFeature(L"other", nullptr, {MakeFeature(L"same")})});
    FeaturePrereqMap map;
    // The pattern is a regular expression, hence the escaped parenthesis. It ties the failure to
    // the duplicate id rather than to some other assertion.
    EXPECT_VELMORA_ASSERT(BuildFeaturePrerequisites(root, map, MakeIndex({})),
                          "false\\).*Two features of the product have the id same");
}
} // namespace
} // namespace velmora_test_install_model_helper
