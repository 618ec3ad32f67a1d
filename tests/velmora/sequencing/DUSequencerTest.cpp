/*
 * Merges the install or uninstall elements of several deployment units (DUs) into one root
 * sequence and compares the outcome with expected text. Each test builds its DUs, in memory or as
 * folders on disk, and puts them in an index that the lookups search. DUs are merged through
 * MergeRun, whose root and sequence map persist from one DU to the next, so they must be added
 * with required DUs first. Describe turns the resulting tree into one line, and Problems does the
 * same for the log, so placement, order and messages are compared as plain strings. Other tests
 * call the lookup, graph and id helpers directly.
 */
#include "velmora/sequencing/DUSequencer.h"

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/IResultAction.h"
#include "InstallModelImpl/IResultSequence.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/ResultAction.h"
#include "InstallModelImpl/RootSequence.h"
#include "PocoWrapper/String.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/sequencing/DUSequencerCommon.h"
#include "velmora/sequencing/Graph.h"

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace InstallModel;
using namespace DUSequencer;
using testsupport::DUBuilder;
using testsupport::MakeDUIndex;
using testsupport::Seed;

namespace
{
typedef boost::shared_ptr<DeploymentUnit> DUPtr;

// Declared ahead because the two overloads call each other: the element version below renders the
// child lists of a result sequence through this one.
std::wstring Describe(const ElementListPtr<IDUSeedElement>& list);

/// "id@du" for actions, "id=value@du" for properties (du: the core id of the element's
/// source), "id{before|own|after}" for result sequences.
std::wstring Describe(const boost::shared_ptr<IDUSeedElement>& element)
{
    // The casts in the branches are dereferenced unchecked, so an element's GetType must agree
    // with the interface it implements.
    switch (element->GetType())
    {
    // The DU shown is the one that scheduled the action, taken from the reference, not the one
    // that declared it. An action declared by base and used by app therefore prints as "copy@app".
    case SeedElementType::ResultAction: {
        const boost::shared_ptr<IActionRef> reference =
            boost::dynamic_pointer_cast<IResultAction>(element)->GetReference();
        return *reference->GetId() + L"@" + reference->GetSourceDU()->CoreID();
    }
    case SeedElementType::PropertyElement: {
        const boost::shared_ptr<IPropertyElement> property =
            boost::dynamic_pointer_cast<IPropertyElement>(element);
        return *property->GetId() + L"=" + *property->GetValue() + L"@" + property->GetSourceDU()->CoreID();
    }
    // Recursion happens here: each of the three child lists is rendered in turn, so nested
    // sequences appear inside the part that holds them, as in "files{|init@base|late{||}}".
    case SeedElementType::ResultSequence: {
        const boost::shared_ptr<IResultSequence> sequence =
            boost::dynamic_pointer_cast<IResultSequence>(element);
        return *sequence->GetId() + L"{" + Describe(sequence->GetBeforeElements()) + L"|" +
               Describe(sequence->GetOwnElements()) + L"|" + Describe(sequence->GetAfterElements()) + L"}";
    }
    // An unexpected element becomes text instead of a crash, so a failed comparison shows its type
    // number in place.
    default:
        return L"type " + std::to_wstring(static_cast<int>(element->GetType()));
    }
}

std::wstring Describe(const ElementListPtr<IDUSeedElement>& list)
{
    std::vector<std::wstring> texts;
    // List order is kept, which is what lets the tests check placement by comparing strings. An
    // empty list gives an empty string, so a sequence without content prints as "files{||}".
    for (const boost::shared_ptr<IDUSeedElement>& element : *list)
        texts.push_back(Describe(element));
    return boost::algorithm::join(texts, L", ");
}

/// The warnings and errors logged, each as "W text" or "E text".
std::vector<std::wstring> Problems(const testsupport::LogCapture& log)
{
    std::vector<std::wstring> lines;
    // Records below warning level are skipped, and anything above it is marked "E ". The lines
    // stay in logged order, so a comparison also fixes the sequence of the messages.
    for (const LogRecord& record : log.Records())
        if (record.level >= InstallLog::WarnLevel)
            lines.push_back((record.level == InstallLog::WarnLevel ? L"W " : L"E ") + record.text);
    return lines;
}

/// One root sequence under construction, with its sequence map.
struct MergeRun
{
    // The root gets a default-constructed id as its source, since it belongs to none of the DUs
    // merged into it.
    explicit MergeRun(RootSequenceType type)
        : root(boost::make_shared<RootSequence>(type, boost::make_shared<RevisionedID>()))
    {
    }

    /// Merges the next DU in dependency order.
    void Add(const boost::shared_ptr<IDeploymentUnit>& du, const boost::shared_ptr<IDUIndex>& index,
             bool include = true)
    {
        // The post-increment makes the third argument true for the first call and false
        // afterwards. The merge treats the two cases differently: the first DU's layout is taken
        // as it stands, while later DUs have their elements placed into existing sequences. DUs
        // added with include false count as well.
        PopulateRootSequenceFromFirstDU(du->getAFData(), *root, merged++ == 0, include, index, map);
    }

    std::wstring Text() const
    {
        return Describe(root->GetChildElements());
    }

    std::vector<std::wstring> Keys() const
    {
        // Keys are listed whether or not their entry holds a result sequence, so an entry left
        // empty by a failed lookup shows up here too.
        std::vector<std::wstring> keys;
        for (const auto& entry : map)
            keys.push_back(entry.first);
        return keys;
    }

    boost::shared_ptr<RootSequence> root;
    // Handed to each merge, so a later DU can find the result sequences that earlier ones created.
    // Starting a new MergeRun starts with an empty map.
    SequenceMap map;
    // Number of Add calls so far; zero marks the next DU as the first.
    int merged = 0;
};

// The first list is taken by value and extended as a copy, so shared constants such as BaseKeys
// stay unchanged.
std::vector<std::wstring> Plus(std::vector<std::wstring> list, const std::vector<std::wstring>& more)
{
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

/// An action reference as the DU's seed would hold it.
boost::shared_ptr<IActionRef> ActionRefOf(const DUPtr& du, const std::wstring& actionId)
{
    // The reference gets the DU's own id as its source, which is the DU that the lookup messages
    // name in "Referenced from".
    return boost::dynamic_pointer_cast<IActionRef>(
        Seed::Action(actionId).Make(boost::make_shared<RevisionedID>(du->getId())));
}

// An action whose default sequence has exactly this id is answered with "Unknown root sequence
// type" instead of a lookup by name; the "odd" action below leads to that branch.
const wchar_t InvalidSequence[] = L"!@#$INVALID_SEQUENCE";

/// The first DU of the placement tests: it lays out "files" and "finish" and declares
/// the actions the later DUs use.
DUPtr PlacementBase()
{
    // The four actions differ in their default sequences: copy has one for install and one for
    // uninstall, init has none, orphan names a sequence that no DU declares, and odd uses the
    // marker above. The first Action(copy) stands at the top level although its default is
    // "files", which shows that the first DU's actions are not moved.
    return DUBuilder(L"base-1.0-core-nu,1")
        .DeclaresAction(L"copy", L"files", L"removal")
        .DeclaresAction(L"init")
        .DeclaresAction(L"orphan", L"gone", L"gone")
        .DeclaresAction(L"odd", InvalidSequence, InvalidSequence)
        .Install({Seed::Action(L"copy"), Seed::Sequence(L"files", {Seed::Action(L"init")}),
                  Seed::Property(L"P", L"1"), Seed::Sequence(L"finish")})
        .Build();
}

// Root text after merging PlacementBase alone. Many cases expect it unchanged, apart from the
// trailing Z, because app's misplaced element leaves no trace in the root.
const std::wstring BaseInstall = L"copy@base, files{|init@base|}, P=1@base, finish{||}";
// Keys join the declaring DU's core id and the declared sequence id with "%%", so equal sequence
// ids from DUs with different core ids stay apart.
const std::vector<std::wstring> BaseKeys = {L"base%%files", L"base%%finish"};

/// Known to the index but merged by no test: its sequence has no result sequence yet.
DUPtr UnmergedLib()
{
    // Being in the index lets a lookup find the declaration of "libseq", while the sequence map
    // knows nothing of it. That separates "declared but not merged" from "not declared at all".
    return DUBuilder(L"lib-1.0-core-nu,1").Install({Seed::Sequence(L"libseq")}).Build();
}

struct PlacementCase
{
    const char* name;
    // Top-level install elements of app, in seed order; RunPlacement adds Z after them.
    std::vector<Seed> appInstall;
    // Root text expected after both merges, without the Z that RunPlacement appends.
    std::wstring expected;
    // Warnings and errors in logged order. An empty list demands a merge without any.
    std::vector<std::wstring> problems;
    // Keys that merging app adds to BaseKeys, including keys of dropped sequences and entries made
    // by a failed lookup.
    std::vector<std::wstring> newKeys;
};

/// Merges the base, then a DU "app" (requiring base and lib) with the given install
/// elements followed by a property Z, and checks the root, the problems and the keys.
void RunPlacement(const PlacementCase& c)
{
    SCOPED_TRACE(c.name);
    // Z comes last so that its presence proves the merge carried on past the element under test.
    // As a top-level property of a later DU it lands at the end of the root, which is why the
    // check below can simply append ", Z=9@app".
    std::vector<Seed> install = c.appInstall;
    install.push_back(Seed::Property(L"Z", L"9"));
    const DUPtr base = PlacementBase();
    // Both requirements matter: declarations are looked up through the DUs that app requires, so
    // without the one on lib the "libseq" case would end as "not found" and not as "not merged
    // yet".
    const DUPtr app = DUBuilder(L"app-1.0-core-nu,1")
                          .Requires(L"base-1.0-core")
                          .Requires(L"lib-1.0-core")
                          .Install(install)
                          .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base, app, UnmergedLib()});

    MergeRun run(RootSequenceType::Install);
    testsupport::LogCapture log;
    run.Add(base, index);
    // A case means something only on top of the known base layout, so a wrong base stops it here.
    // The log is empty at this point, which is why it needs no clearing before app is merged.
    ASSERT_EQ(BaseInstall, run.Text());
    ASSERT_EQ(std::vector<std::wstring>(), Problems(log));
    run.Add(app, index);
    EXPECT_EQ(c.expected + L", Z=9@app", run.Text());
    EXPECT_EQ(c.problems, Problems(log));
    std::vector<std::wstring> keys = Plus(BaseKeys, c.newKeys);
    // The map yields its keys in sorted order, so the expected ones must be sorted as well:
    // "app%%late" comes before "base%%files" although it was appended last.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, run.Keys());
}
} // namespace

TEST(DUSequencer, LaterDUsPlaceTheirElementsIntoTheFirstDUsSequences)
{
    // Two rows are easy to misread. In "before wins over after", early names both files and
    // finish, yet lands in the before part of files, and finish stays empty. In the row with copy
    // followed by a reference to files, init@app precedes copy@app in the result although the seed
    // lists copy first, because the reference's children go in before the block of default-placed
    // actions.
    const PlacementCase cases[] = {
        {"top-level action goes to its default sequence",
         {Seed::Action(L"copy")},
         L"copy@base, files{|init@base, copy@app|}, P=1@base, finish{||}",
         {},
         {}},
        {"top-level property stays at the top level",
         {Seed::Property(L"Q", L"2")},
         BaseInstall + L", Q=2@app",
         {},
         {}},
        {"action nested in the DU's own declaration",
         {Seed::Sequence(L"late", {Seed::Action(L"copy")}).After(L"files")},
         L"copy@base, files{|init@base|late{|copy@app|}}, P=1@base, finish{||}",
         {},
         {L"app%%late"}},
        {"sequence reference extends an existing sequence",
         {Seed::SequenceRef(L"finish", {Seed::Action(L"init"), Seed::Property(L"R", L"3")})},
         L"copy@base, files{|init@base|}, P=1@base, finish{|init@app, R=3@app|}",
         {},
         {}},
        {"before wins over after",
         {Seed::Sequence(L"early").Before(L"files").After(L"finish")},
         L"copy@base, files{early{||}|init@base|}, P=1@base, finish{||}",
         {},
         {L"app%%early"}},
        {"declaration nested in a sequence reference",
         {Seed::SequenceRef(L"files", {Seed::Sequence(L"inner", {Seed::Property(L"S", L"1")})})},
         L"copy@base, files{|init@base, inner{|S=1@app|}|}, P=1@base, finish{||}",
         {},
         {L"app%%inner"}},
        {"nested before is ignored",
         {Seed::SequenceRef(L"files", {Seed::Sequence(L"inner").Before(L"finish")})},
         L"copy@base, files{|init@base, inner{||}|}, P=1@base, finish{||}",
         {L"E ConvertChildElems: Sequence Declaration before/after not allowed here.",
          L"E    Declaration id: inner"},
         {L"app%%inner"}},
        {"a sequence reference fills its sequence before the list's own block lands",
         {Seed::Action(L"copy"), Seed::SequenceRef(L"files", {Seed::Action(L"init")})},
         L"copy@base, files{|init@base, init@app, copy@app|}, P=1@base, finish{||}",
         {},
         {}},
        {"reference to a sequence the DU itself declares",
         {Seed::Sequence(L"late").After(L"files"), Seed::SequenceRef(L"late", {Seed::Action(L"copy")})},
         L"copy@base, files{|init@base|late{|copy@app|}}, P=1@base, finish{||}",
         {},
         {L"app%%late"}},
    };
    // A failed ASSERT leaves RunPlacement but not this loop, so the remaining cases still run.
    // Each call builds its own DUs, index and map, and nothing carries over between cases.
    for (const PlacementCase& c : cases)
        RunPlacement(c);
}

TEST(DUSequencer, MisplacedElementsAreLoggedAndTheMergeGoesOn)
{
    // Log messages name a DU by its full id with revision, while Describe shows the core id "app".
    const std::wstring app = L"app-1.0-core-nu,1";
    // Dropping a sequence takes its content along: in the first row X=1 appears nowhere. Its key
    // still enters the map, as "app%%late" shows. The loose sequence is the exception among the
    // rows: it is reported as an error but kept at the top level. The libseq row has both a
    // warning and an error, since the declaration is found but the map holds no result sequence
    // for it.
    const PlacementCase cases[] = {
        {"before sequence not found",
         {Seed::Sequence(L"late", {Seed::Property(L"X", L"1")}).Before(L"nowhere")},
         BaseInstall,
         {L"E Sequence Declaration not found: nowhere.  Referenced from: " + app,
          L"E ConvertChildElems: Dropping sequence late",
          L"E    No destination sequence for before ref: nowhere"},
         {L"app%%late"}},
        {"after sequence not found",
         {Seed::Sequence(L"late").After(L"nowhere")},
         BaseInstall,
         {L"E Sequence Declaration not found: nowhere.  Referenced from: " + app,
          L"E ConvertChildElems: Dropping sequence late",
          L"E    No destination sequence for after ref: nowhere"},
         {L"app%%late"}},
        {"top-level declaration without before or after",
         {Seed::Sequence(L"loose")},
         BaseInstall + L", loose{||}",
         {L"E ConvertChildElems: Top-level sequence declaration missing before/after ref.",
          L"E   Sequence declarations must be scheduled with respect to other sequences (using before/after "
          L"or "
          L"nesting within another sequence).",
          L"E    Source DU: " + app, L"E    Declaration id: loose"},
         {L"app%%loose"}},
        {"action without a default sequence",
         {Seed::Action(L"init")},
         BaseInstall,
         {L"E ConvertChildElems: Action ref has no default sequence: init", L"E    Source DU: " + app},
         {}},
        {"default sequence declared nowhere",
         {Seed::Action(L"orphan")},
         BaseInstall,
         {L"E Sequence Declaration not found: gone.  Referenced from: " + app,
          L"E ConvertChildElems: Dropping action orphan", L"E    No destination sequence: gone"},
         {}},
        {"default sequence named like the invalid marker",
         {Seed::Action(L"odd")},
         BaseInstall,
         {L"E ConvertChildElems: Unknown root sequence type.", L"E    Source DU: " + app},
         {}},
        {"sequence reference without destination",
         {Seed::SequenceRef(L"nowhere", {Seed::Action(L"copy")})},
         BaseInstall,
         {L"E Sequence Declaration not found: nowhere.  Referenced from: " + app,
          L"E ConvertChildElems: No destination sequence for sequence ref: nowhere"},
         {}},
        {"sequence of a DU not merged yet",
         {Seed::SequenceRef(L"libseq", {Seed::Action(L"copy")})},
         BaseInstall,
         {L"W The sequence map doesn't hold entry for sequence: lib%%libseq",
          L"E ConvertChildElems: No destination sequence for sequence ref: libseq"},
         {L"lib%%libseq"}},
        {"root sequence among the children",
         {Seed::Prebuilt(boost::make_shared<RootSequence>(RootSequenceType::Install,
                                                          boost::make_shared<RevisionedID>(app)))},
         BaseInstall,
         {L"E ConvertChildElems: RootSequence not handled here.   Source DU: " + app},
         {}},
        {"element of another type",
         {Seed::Prebuilt(boost::make_shared<MutableResultSequence>(boost::make_shared<RevisionedID>(app),
                                                                   boost::make_shared<std::wstring>(L"x")))},
         BaseInstall,
         {L"E ConvertChildElems: Unhandled seed element type.   Source DU: " + app},
         {}},
    };
    for (const PlacementCase& c : cases)
        RunPlacement(c);
}

TEST(DUSequencer, FirstDUCannotScheduleOrReferenceSequences)
{
    const std::wstring solo = L"solo-1.0-core-nu,1";
    // One element of each kind that a first DU may not use, followed by the property B to show
    // that the list is worked through to its end.
    const DUPtr du = DUBuilder(solo)
                         .Install({Seed::Sequence(L"s").Before(L"x"),
                                   Seed::SequenceRef(L"s", {Seed::Property(L"A", L"1")}),
                                   Seed::Prebuilt(boost::make_shared<RootSequence>(
                                       RootSequenceType::Install, boost::make_shared<RevisionedID>(solo))),
                                   Seed::Property(L"B", L"2")})
                         .Build();
    MergeRun run(RootSequenceType::Install);
    testsupport::LogCapture log;
    run.Add(du, MakeDUIndex({du}));
    // The sequence s keeps its place and loses just its before reference. The reference to s is
    // refused together with its child A, even though s was declared right before it, because there
    // is nothing to schedule against in a first DU.
    EXPECT_EQ(L"s{||}, B=2@solo", run.Text());
    EXPECT_EQ((std::vector<std::wstring>{
                  L"E ConvertChildElems: Sequence Declaration before/after not allowed here.",
                  L"E    Declaration id: s",
                  L"E ConvertChildElems: Sequence ref not handled here.  Only allowed directly under "
                  L"install/uninstall.",
                  L"E    Source DU: " + solo,
                  L"E ConvertChildElems: RootSequence not handled here.   Source DU: " + solo}),
              Problems(log));
}

TEST(DUSequencer, LaterDUsFollowEarlierOnesWhenInstallingAndPrecedeThemWhenUninstalling)
{
    // The same seeds serve both install and uninstall, so any difference in the expected texts
    // comes from the root sequence type alone.
    const std::vector<Seed> baseSeeds = {Seed::Sequence(L"files", {Seed::Action(L"init")})};
    const std::vector<Seed> appSeeds = {Seed::Action(L"copy"), Seed::Action(L"zap"),
                                        Seed::Sequence(L"a1").Before(L"files")};
    const std::vector<Seed> libSeeds = {Seed::Action(L"zap"), Seed::Sequence(L"l1").Before(L"files")};
    // Both defaults of copy and zap are "files", so the top-level actions of app and lib meet in
    // one list whichever way the merge runs.
    const DUPtr base = DUBuilder(L"base-1.0-core-nu,1")
                           .DeclaresAction(L"init")
                           .DeclaresAction(L"copy", L"files", L"files")
                           .DeclaresAction(L"zap", L"files", L"files")
                           .Install(baseSeeds)
                           .Uninstall(baseSeeds)
                           .Build();
    const DUPtr app = DUBuilder(L"app-1.0-core-nu,1")
                          .Requires(L"base-1.0-core")
                          .Install(appSeeds)
                          .Uninstall(appSeeds)
                          .Build();
    const DUPtr lib = DUBuilder(L"lib-1.0-core-nu,1")
                          .Requires(L"base-1.0-core")
                          .Install(libSeeds)
                          .Uninstall(libSeeds)
                          .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base, app, lib});

    struct Case
    {
        RootSequenceType type;
        std::wstring expected;
    };
    // Traced for uninstall: base leaves init@base; app's block goes to the front, giving copy@app,
    // zap@app, init@base; then lib's zap goes ahead of that. The order inside one DU's block is
    // kept, so copy@app precedes zap@app in both directions. The before part follows the same
    // rule: a1, l1 when installing and l1, a1 when uninstalling.
    const Case cases[] = {
        {RootSequenceType::Install, L"files{a1{||}, l1{||}|init@base, copy@app, zap@app, zap@lib|}"},
        {RootSequenceType::Uninstall, L"files{l1{||}, a1{||}|zap@lib, copy@app, zap@app, init@base|}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        MergeRun run(c.type);
        testsupport::LogCapture log;
        // base must come first, since app and lib place their elements into its "files" sequence.
        for (const DUPtr& du : {base, app, lib})
            run.Add(du, index);
        EXPECT_EQ(c.expected, run.Text());
        EXPECT_EQ(std::vector<std::wstring>(), Problems(log));
    }
}

TEST(DUSequencer, ExcludedDUContributesOnlyItsSequences)
{
    const DUPtr base = PlacementBase();
    // "ghost" is declared by no DU. It stands here to show that the actions of an excluded DU are
    // not reported as undefined.
    const DUPtr app =
        DUBuilder(L"app-1.0-core-nu,1")
            .Requires(L"base-1.0-core")
            .Install(
                {Seed::Action(L"copy"), Seed::Action(L"ghost"), Seed::Property(L"Q", L"2"),
                 Seed::Sequence(L"late", {Seed::Action(L"copy"), Seed::Property(L"R", L"1")}).After(L"files"),
                 Seed::SequenceRef(L"finish", {Seed::Action(L"init")})})
            .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base, app});
    MergeRun run(RootSequenceType::Install);
    testsupport::LogCapture log;
    run.Add(base, index);
    // Passing false for include keeps the DU's sequence structure but leaves out its actions and
    // properties.
    run.Add(app, index, false);
    // late is placed after files as usual, yet both its children are gone. finish stays empty too,
    // because an action under a sequence reference is left out just like one at the top level.
    EXPECT_EQ(L"copy@base, files{|init@base|late{||}}, P=1@base, finish{||}", run.Text());
    EXPECT_EQ(std::vector<std::wstring>(), Problems(log));
}

TEST(DUSequencer, UnresolvedActionEndsTheRestOfItsList)
{
    const std::wstring head = L"head-1.0-core-nu,1";
    const std::wstring tail = L"tail-1.0-core-nu,1";
    // The undeclared "ghost" sits in the middle, with valid elements on both sides, so the result
    // shows exactly where processing of the list ends.
    const DUPtr headDU =
        DUBuilder(head)
            .DeclaresAction(L"copy", L"files")
            .DeclaresAction(L"zap", L"files")
            .Install({Seed::Sequence(L"files"), Seed::Action(L"copy"), Seed::Action(L"ghost"),
                      Seed::Action(L"zap"), Seed::Property(L"P", L"1")})
            .Build();
    const DUPtr tailDU = DUBuilder(tail)
                             .Requires(L"head-1.0-core")
                             .Install({Seed::Action(L"copy"), Seed::Action(L"ghost"), Seed::Action(L"zap"),
                                       Seed::Property(L"P", L"1")})
                             .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({headDU, tailDU});
    // The three lines logged for an undeclared action. They are the same for a first and a later
    // DU except for the DU's name.
    const auto lines = [](const std::wstring& du) {
        return std::vector<std::wstring>{L"E Action Declaration not found: ghost.  Referenced from: " + du,
                                         L"W Skipping undefined action ghost for DU " + du,
                                         L"E ConvertChildElems: No output seed element to add."};
    };

    MergeRun run(RootSequenceType::Install);
    testsupport::LogCapture log;
    run.Add(headDU, index);
    // copy came before ghost and is kept; zap and P came after it and are missing. Compare the
    // misplaced elements in the placement tests, where one element is dropped and the rest of the
    // list goes on.
    EXPECT_EQ(L"files{||}, copy@head", run.Text());
    EXPECT_EQ(lines(head), Problems(log));
    // Cleared so that the second comparison sees the messages of tail alone.
    log.Clear();
    run.Add(tailDU, index);
    // The elements collected before the failure still land: copy@tail reaches its default sequence
    // "files", while tail's zap and P are lost.
    EXPECT_EQ(L"files{|copy@tail|}, copy@head", run.Text());
    EXPECT_EQ(lines(tail), Problems(log));
}

TEST(DUSequencer, IdsMatchWithoutCaseWhileSequenceKeysKeepTheDeclaredSpelling)
{
    // base declares "Files"; a second version of it (same core id) declares "Files" again;
    // app refers to "cOpY", whose default sequence is "FILES"; other declares "FILES".
    const DUPtr base =
        DUBuilder(L"base-1.0-core-nu,1")
            .DeclaresAction(L"Copy", L"FILES")
            .Install({Seed::Sequence(L"Files", {Seed::Property(L"A", L"1")}), Seed::Sequence(L"Other")})
            .Build();
    // Requires base-1.0 and shares its core id, so its "Files" maps to the same key,
    // "base%%Files". The after reference makes it place that sequence a second time, under
    // "Other".
    const DUPtr base2 = DUBuilder(L"base-2.0-core-nu,1")
                            .Requires(L"base-1.0-core")
                            .Install({Seed::Sequence(L"Files", {Seed::Property(L"B", L"2")}).After(L"Other")})
                            .Build();
    const DUPtr app =
        DUBuilder(L"app-1.0-core-nu,1").Requires(L"base-1.0-core").Install({Seed::Action(L"cOpY")}).Build();
    // Same letters as base's sequence but another core id, so it gets its own key "other%%FILES"
    // and its own result sequence.
    const DUPtr other = DUBuilder(L"other-1.0-core-nu,1")
                            .Requires(L"base-1.0-core")
                            .Install({Seed::Sequence(L"FILES").After(L"Other")})
                            .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base, base2, app, other});

    MergeRun run(RootSequenceType::Install);
    testsupport::LogCapture log;
    for (const DUPtr& du : {base, base2, app, other})
        run.Add(du, index);
    // One result sequence for both declarations of "Files", shown where each placed it.
    const std::wstring files = L"Files{|A=1@base, B=2@base, cOpY@app|}";
    // B prints as "@base" because both versions have that core id. cOpY keeps the spelling of
    // app's reference, yet it resolved to the action "Copy", and its default "FILES" led to base's
    // "Files". The two entries under Other follow merge order.
    EXPECT_EQ(files + L", Other{||" + files + L", FILES{||}}", run.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"base%%Files", L"base%%Other", L"other%%FILES"}), run.Keys());
    EXPECT_EQ(std::vector<std::wstring>(), Problems(log));
    // Only the core id goes into the key: this id names a 32-bit DU, and the key equals that of
    // the neutral one.
    EXPECT_EQ(L"base%%Files", MakeSequenceKey(ResolvedID(L"base-1.0-core-32"), L"Files"));
}

TEST(DUSequencer, LookupsSearchEachDUOfARequirementCycleOnce)
{
    // a and b require each other and declare ids that differ only in case, so a search that failed
    // to remember visited DUs would repeat results or never end.
    const DUPtr a = DUBuilder(L"a-1.0-core-nu,1")
                        .Requires(L"b-1.0-core")
                        .DeclaresAction(L"x")
                        .Install({Seed::Sequence(L"s")})
                        .Build();
    const DUPtr b = DUBuilder(L"b-1.0-core-nu,1")
                        .Requires(L"a-1.0-core")
                        .DeclaresAction(L"X")
                        .Install({Seed::Sequence(L"S")})
                        .Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({a, b});
    testsupport::LogCapture log;

    // The search begins with the DU it is given, then moves on to its requirements: a's own "s"
    // comes first, b's "S" second, and returning to a adds nothing.
    const ElementListPtr<ISequenceDeclaration> sequences =
        FindSequenceDeclarations(L"s", RootSequenceType::Install, ResolvedID(L"a-1.0-core-nu"), index);
    ASSERT_EQ(2u, sequences->size());
    EXPECT_EQ(L"a", sequences->at(0)->GetSourceDU()->CoreID());
    EXPECT_EQ(L"b", sequences->at(1)->GetSourceDU()->CoreID());

    const ElementListPtr<IActionDeclaration> actions =
        FindActionDeclarations(L"x", index, ObjectModel::nu, RevisionedID(L"a-1.0-core-nu,1"));
    // Two results with b at index 1, so actions follow the same order as sequences, own
    // declarations first. The assertion also guards the index access on the next line.
    ASSERT_EQ(2u, actions->size());
    EXPECT_EQ(L"b", actions->at(1)->GetSourceDU()->CoreID());
    EXPECT_EQ(std::vector<std::wstring>(), Problems(log));
}

TEST(DUSequencer, NeutralDUFindsDeclarationsInOtherVariantsOfItsRequirements)
{
    // lib exists as a 32-bit variant without declarations and a 64-bit one with them.
    const DUPtr lib32 = DUBuilder(L"lib-1.0-core-32,1").Build();
    const DUPtr lib64 =
        DUBuilder(L"lib-1.0-core-64,1").DeclaresAction(L"tool").Install({Seed::Sequence(L"libseq")}).Build();
    // Exists only as a 64-bit variant, so the requirement of the 32-bit DU below cannot be met
    // from the index.
    const DUPtr tools64 = DUBuilder(L"tools-1.0-core-64,1").Install({Seed::Sequence(L"toolseq")}).Build();
    const DUPtr app = DUBuilder(L"app-1.0-core-nu,1").Requires(L"lib-1.0-core").Build();
    const DUPtr app32 =
        DUBuilder(L"app32-1.0-core-32,1").Requires(L"lib-1.0-core").Requires(L"tools-1.0-core").Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({lib32, lib64, tools64, app, app32});

    testsupport::LogCapture log;
    const boost::shared_ptr<IActionRef> reference = ActionRefOf(app, L"tool");
    // app is neutral, so each variant of lib-1.0-core is considered. The 32-bit one declares
    // nothing, which leaves a single match in the 64-bit one and therefore no ambiguity.
    const boost::shared_ptr<ResultAction> resolved = ResolveActionRef(app->getId(), reference, index);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(L"lib-1.0-core-64,1", resolved->GetDeclaration()->GetSourceDU()->w_str());
    const ElementListPtr<ISequenceDeclaration> sequences =
        FindSequenceDeclarations(L"libseq", RootSequenceType::Install, app->getId().GetResolvedID(), index);
    ASSERT_EQ(1u, sequences->size());
    EXPECT_EQ(L"lib-1.0-core-64,1", sequences->front()->GetSourceDU()->w_str());
    EXPECT_EQ(std::vector<std::wstring>(), Problems(log));

    // A 32-bit DU never looks at 64-bit variants.
    const boost::shared_ptr<IActionRef> reference32 = ActionRefOf(app32, L"tool");
    // For app32 the requirement on lib resolves to the 32-bit variant, which has no "tool"; the
    // result is null and one error is logged.
    EXPECT_FALSE(ResolveActionRef(app32->getId(), reference32, index));
    EXPECT_TRUE(
        FindSequenceDeclarations(L"toolseq", RootSequenceType::Install, app32->getId().GetResolvedID(), index)
            ->empty());
    // The second message comes from the sequence lookup, which names a requirement that has no
    // usable variant. The action lookup also passes the tools requirement but logs nothing about
    // it, so the first line stands alone.
    EXPECT_EQ(
        (std::vector<std::wstring>{
            L"E Action Declaration not found: tool.  Referenced from: app32-1.0-core-32,1",
            L"E FindSequenceDeclarationHelper: No DU dependency with this unqualified name: tools-1.0-core / "
            L"current object model: 32"}),
        Problems(log));
}

TEST(DUSequencer, AmbiguousDeclarationsAreListedAndTheFirstIsUsed)
{
    const DUPtr base = DUBuilder(L"base-1.0-core-nu,1")
                           .DeclaresAction(L"dup", L"shared")
                           .Install({Seed::Sequence(L"shared")})
                           .Build();
    // "DUP" and "Shared" clash with base's "dup" and "shared", as ids are compared without regard
    // to case.
    const DUPtr lib = DUBuilder(L"lib-1.0-core-nu,1")
                          .DeclaresAction(L"DUP", L"shared")
                          .Install({Seed::Sequence(L"Shared")})
                          .Build();
    const DUPtr app =
        DUBuilder(L"app-1.0-core-nu,1").Requires(L"base-1.0-core").Requires(L"lib-1.0-core").Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base, lib, app});

    testsupport::LogCapture log;
    const boost::shared_ptr<IActionRef> reference = ActionRefOf(app, L"dup");
    const boost::shared_ptr<ResultAction> resolved = ResolveActionRef(app->getId(), reference, index);
    ASSERT_TRUE(resolved);
    // base wins because app lists it first among its requirements. The error is logged, but the
    // reference still resolves, so callers get a usable action.
    EXPECT_EQ(L"base", resolved->GetDeclaration()->GetSourceDU()->CoreID());
    EXPECT_EQ((std::vector<std::wstring>{L"E Ambiguous Action Ref: dup.",
                                         L"E     Referenced from: app-1.0-core-nu,1",
                                         L"E     Declaration found in: base-1.0-core-nu,1",
                                         L"E     Declaration found in: lib-1.0-core-nu,1"}),
              Problems(log));

    // Before base is merged, its sequence has no result sequence: the map gets an empty
    // entry, and only the first miss warns.
    log.Clear();
    // A fresh map, not one from a MergeRun, stands for the state before any DU has been merged.
    SequenceMap map;
    EXPECT_FALSE(FindDestinationSequence(map, L"shared", RootSequenceType::Install, app->getId(), index));
    EXPECT_FALSE(FindDestinationSequence(map, L"shared", RootSequenceType::Install, app->getId(), index));
    const std::vector<std::wstring> ambiguity = {L"E Ambiguous Sequence Ref: shared.",
                                                 L"E     Referenced from: base-1.0-core-nu,1",
                                                 L"E     Referenced from: lib-1.0-core-nu,1"};
    // The ambiguity is reported on both calls because the declarations are looked up each time.
    // The warning appears once, between the two groups: the first call leaves the entry
    // "base%%shared" behind, and the second finds it.
    EXPECT_EQ(Plus(Plus(ambiguity, {L"W The sequence map doesn't hold entry for sequence: base%%shared"}),
                   ambiguity),
              Problems(log));
    // The count has to be checked before the subscript on the next line, since operator[] creates
    // a missing entry and would make the null check pass on its own.
    ASSERT_EQ(1u, map.count(L"base%%shared"));
    EXPECT_FALSE(map[L"base%%shared"]);
}

TEST(DUSequencer, UnknownRootSequenceTypesAreReported)
{
    // A value that is neither Install nor Uninstall, used to reach the branches that handle an
    // unrecognized type.
    const RootSequenceType unknown = static_cast<RootSequenceType>(2);
    const DUPtr base = PlacementBase();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({base});
    const RevisionedID source = base->getId();
    testsupport::LogCapture log;

    MergeRun run(unknown);
    run.Add(base, index);
    // With an unknown type there is no choice between the DU's install and uninstall root, so
    // nothing is read and the root stays empty.
    EXPECT_EQ(L"", run.Text());
    EXPECT_EQ(std::vector<std::wstring>{L"E PopulateRootSequenceFromFirstDU: Unknown root sequence type."},
              Problems(log));

    // Unattached, every block is still inserted, at the beginning, after its error line.
    log.Clear();
    // The shared pointer keeps the child list alive after the temporary DU it came from is gone.
    // The list starts with "Old", so insertion at the front can be told from insertion at the end.
    const ElementListPtr<IDUSeedElement> destination = DUBuilder(L"base-1.0-core-nu,1")
                                                           .Install({Seed::Property(L"Old", L"0")})
                                                           .Build()
                                                           ->getAFData()
                                                           ->GetInstallRootSequence()
                                                           ->GetChildElements();
    const ElementListPtr<IDUSeedElement> children =
        DUBuilder(L"base-1.0-core-nu,1")
            .Install({Seed::Property(L"A", L"1"), Seed::Sequence(L"s", {Seed::Property(L"B", L"2")})})
            .Build()
            ->getAFData()
            ->GetInstallRootSequence()
            ->GetChildElements();
    // Passed to ConvertChildElems as a named variable, like the map, and used again by the second
    // call below.
    bool include = true;
    SequenceMap map;
    ConvertChildElems(children, destination, unknown, source, false, include, index, map);
    // A and s were inserted as one block ahead of Old, in their own order.
    EXPECT_EQ(L"A=1@base, s{|B=2@base|}, Old=0@base", Describe(destination));
    // Two identical lines for two lists: the top-level one and the one nested in s.
    EXPECT_EQ((std::vector<std::wstring>(2, L"E ConvertChildElems: Unknown root sequence type.")),
              Problems(log));

    // Attached, an action has no default sequence to go to; the lookup reports the type too.
    log.Clear();
    // A list of one element, the action copy. It has defaults for install and uninstall, but
    // neither applies to an unknown type.
    ConvertChildElems(boost::make_shared<ElementList<IDUSeedElement>>(
                          1, Seed::Action(L"copy").Make(boost::make_shared<RevisionedID>(source))),
                      destination, unknown, source, true, include, index, map);
    EXPECT_TRUE(FindSequenceDeclarations(L"files", unknown, source.GetResolvedID(), index)->empty());
    // The first two lines belong to ConvertChildElems, the third to the sequence lookup, which
    // returns an empty list instead of failing.
    EXPECT_EQ((std::vector<std::wstring>{L"E ConvertChildElems: Unknown root sequence type.",
                                         L"E    Source DU: base-1.0-core-nu,1",
                                         L"E FindSequenceDeclarationHelper: Unknown root sequence type."}),
              Problems(log));
}

// The suite name ends in DeathTest, which makes googletest run it ahead of the ordinary suites, as
// its documentation advises for tests that end a process.
TEST(DUSequencerDeathTest, NullModelPartsAreBrokenInvariants)
{
    const DUPtr du = DUBuilder(L"du-1.0-core-nu,1").Build();
    const boost::shared_ptr<DUMapIndex> index = MakeDUIndex({du});
    RootSequence target(RootSequenceType::Install, boost::make_shared<RevisionedID>());
    SequenceMap map;
    // A complete set of valid arguments, so that the null part under test is the one thing left to
    // trip an assertion.
    bool include = true;
    // The DU seed reader never leaves a DU without both root sequences.
    const boost::shared_ptr<IAFData> withoutRoots =
        boost::make_shared<IAFData>(boost::make_shared<ElementList<IPrerequisite>>(),
                                    boost::make_shared<ElementList<IPropertyDeclaration>>(),
                                    boost::make_shared<ElementList<IActionDeclaration>>(),
                                    boost::shared_ptr<IRootSequence>(), boost::shared_ptr<IRootSequence>());
    // The three lists are empty but not null, so the check that fires is the one on the root
    // sequence. The second argument is a regular expression, hence the escaped dots and
    // parentheses.
    EXPECT_VELMORA_ASSERT(PopulateRootSequenceFromFirstDU(withoutRoots, target, true, include, index, map),
                          "duRoot\\.get\\(\\) != NULL\\) failed");
    EXPECT_VELMORA_ASSERT(
        PopulateRootSequenceFromFirstDU(boost::shared_ptr<IAFData>(), target, true, include, index, map),
        "duContent\\.get\\(\\) != NULL\\) failed");
    // An empty list is valid input and gives false, as the next test shows; a null list is a
    // broken precondition.
    EXPECT_VELMORA_ASSERT(HasActionableElements(ElementListPtr<IDUSeedElement>()),
                          "children\\.get\\(\\) != NULL\\) failed");
}

TEST(DUSequencer, ActionableElementsAreFoundAtAnyDepth)
{
    const boost::shared_ptr<RevisionedID> source = boost::make_shared<RevisionedID>(L"du-1.0-core-nu,1");
    struct Case
    {
        const char* name;
        std::vector<Seed> seeds;
        bool expected;
        std::vector<std::wstring> problems;
    };
    // Actions and properties count as actionable, while sequences count only through their
    // content, declarations and references alike. For example, a holding a reference to b holding
    // P gives true. An unrecognized element is logged and does not count, but the search goes on:
    // in the fifth row the property after it still makes the answer true.
    const Case cases[] = {
        {"empty", {}, false, {}},
        {"only empty sequences",
         {Seed::Sequence(L"a"), Seed::SequenceRef(L"b", {Seed::Sequence(L"c")})},
         false,
         {}},
        {"empty sequence, then an action", {Seed::Sequence(L"a"), Seed::Action(L"x")}, true, {}},
        {"deep property",
         {Seed::Sequence(L"a", {Seed::SequenceRef(L"b", {Seed::Property(L"P", L"1")})})},
         true,
         {}},
        {"unknown element, then a property",
         {Seed::Prebuilt(
              boost::make_shared<MutableResultSequence>(source, boost::make_shared<std::wstring>(L"r"))),
          Seed::Property(L"P", L"1")},
         true,
         {L"E Unrecognized seed element present in root sequence: 7"}},
        {"nested root sequence",
         {Seed::Prebuilt(boost::make_shared<RootSequence>(RootSequenceType::Install, source))},
         false,
         {L"E Unrecognized seed element present in root sequence: 3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ElementListPtr<IDUSeedElement> children = boost::make_shared<ElementList<IDUSeedElement>>();
        // Seeds are only recipes; the elements are made here, with the same source id for each.
        for (const Seed& seed : c.seeds)
            children->push_back(seed.Make(source));
        testsupport::LogCapture log;
        EXPECT_EQ(c.expected, HasActionableElements(children));
        EXPECT_EQ(c.problems, Problems(log));
    }
}

TEST(DUSequencer, PossibleQualifiedIdsFollowTheObjectModel)
{
    struct Case
    {
        ObjectModel::ObjectModel model;
        std::vector<std::wstring> expected;
        std::vector<std::wstring> problems;
    };
    // A 32-bit or 64-bit model gives its own variant first, then the neutral one. The neutral
    // model gives three ids, 64-bit ahead of 32-bit. An invalid model logs an error and still
    // yields the neutral id, so the list is not empty for any of these inputs.
    const Case cases[] = {
        {ObjectModel::_64, {L"lib-1.0-core-64", L"lib-1.0-core-nu"}, {}},
        {ObjectModel::_32, {L"lib-1.0-core-32", L"lib-1.0-core-nu"}, {}},
        {ObjectModel::nu, {L"lib-1.0-core-64", L"lib-1.0-core-32", L"lib-1.0-core-nu"}, {}},
        {static_cast<ObjectModel::ObjectModel>(5),
         {L"lib-1.0-core-nu"},
         {L"E GetPossibleQualifiedDUIds. Invalid object model with enum of 5"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.model));
        testsupport::LogCapture log;
        // The reference is spelled "Lib" but the expected ids begin with "lib", so the comparison
        // also covers the conversion to lower case.
        std::vector<std::wstring> ids;
        for (const boost::shared_ptr<ResolvedID>& id :
             GetPossibleQualifiedDUIds(RefID(L"Lib-1.0-core"), c.model))
            ids.push_back(id->w_str());
        EXPECT_EQ(c.expected, ids);
        EXPECT_EQ(c.problems, Problems(log));
    }
}

TEST(DUSequencer, DependencyComponentGraphPutsRequiredDUsFirst)
{
    const ResolvedID a(L"a-1.0-core-nu"), b(L"b-1.0-core-nu"), c(L"c-1.0-core-nu");
    struct Case
    {
        const char* name;
        // Maps each DU to the DUs it requires. A DU without requirements still has an entry with
        // an empty list.
        DUDependencyMap dependencies;
        std::vector<std::wstring> order;
        bool hasCycles;
    };
    // In the chain a requires b and b requires c, so the order is c, b, a, the order in which
    // MergeRun needs them. Members of a cycle cannot all follow their requirements: a and b are
    // both still returned, and hasCycles tells the caller.
    const Case cases[] = {
        {"a requires b", {{a, {b}}, {b, {}}, {c, {}}}, {b.w_str(), a.w_str(), c.w_str()}, false},
        {"chain", {{a, {b}}, {b, {c}}, {c, {}}}, {c.w_str(), b.w_str(), a.w_str()}, false},
        {"cycle", {{a, {b}}, {b, {a}}}, {a.w_str(), b.w_str()}, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const boost::shared_ptr<Graph> graph = BuildDependencyComponentGraph(test.dependencies);
        std::vector<std::wstring> order;
        for (const boost::shared_ptr<Vertex>& vertex : *graph->GetVertices())
            order.push_back(vertex->GetName());
        EXPECT_EQ(test.order, order);
        EXPECT_EQ(test.hasCycles, graph->hasCycles());
    }
}

TEST(DUSequencer, MergesDUFoldersReadFromDisk)
{
    testsupport::TempFolder temp;
    // The folder name doubles as the deployment unit id in the seed, so the ids in the checks
    // below match the folder names. The lambda returns the folder's full path as a wide string,
    // ready for the model manager.
    const auto writeDU = [&temp](const std::string& folder, const std::string& required,
                                 const std::string& body) {
        temp.WriteFile(folder + "/seed.xml",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"" +
                           folder + "\" revision=\"1\" schemaVersion=\"4\" sizeInCache=\"1\">" + required +
                           "</deploymentUnit>\n" + body + "</duseed>\n");
        return temp.WSub(folder);
    };
    // The setup core lays out the sequences and schedules no actions, so it has to be merged first
    // for the others to find their destinations.
    const std::wstring core = writeDU("setup.core-4.0-core-nu", "", R"(
  <install>
    <actionSequenceDeclaration id="init"/>
    <actionSequenceDeclaration id="files"/>
    <actionSequenceDeclaration id="finish"/>
  </install>
  <uninstall><actionSequenceDeclaration id="removal"/></uninstall>
)");
    // Its seed lists no requirement, yet it depends on sequences that the setup core declares; the
    // implicit requirement is what lets the lookup reach them.
    const std::wstring base = writeDU("base-1.0-core-nu", "", R"(
  <actionDeclaration id="copy">
    <source name="Maelith.so" type="sharedlib"><execute entryPoint="Copy"/></source>
    <defaultActionSequence install="files" uninstall="removal"/>
  </actionDeclaration>
  <install><action id="copy"><arg name="from" value="[SRC]"/></action></install>
  <uninstall><action id="copy"/></uninstall>
)");
    const std::wstring app =
        writeDU("app-1.0-core-nu", R"(<requiredDeploymentUnit ref="base-1.0-core"/>)", R"(
  <install>
    <actionSequenceDeclaration id="late" after="files">
      <property id="Done" value="1"/>
      <action id="copy"/>
    </actionSequenceDeclaration>
    <actionSequence ref="init"><property id="Started" value="1"/></actionSequence>
  </install>
  <uninstall><action id="copy"/></uninstall>
)");

    InstallModelManager manager;
    const boost::shared_ptr<DUMapIndex> index = boost::make_shared<DUMapIndex>();
    DUDependencyMap dependencies;
    // app is read first and core last, so the order checked further down has to come from the
    // graph and not from this loop.
    for (const std::wstring& folder : {app, base, core})
    {
        const boost::shared_ptr<IDeploymentUnit> du = manager.GetDUModelForFolder(folder, false);
        // The path is converted to UTF-8 because a googletest message is a narrow stream.
        ASSERT_TRUE(du) << ToUtf8String(folder);
        index->AddDU(du);
        // Every DU but the setup core implicitly requires it.
        std::vector<ResolvedID>& required = dependencies[du->getId().GetResolvedID()];
        // A requirement names a DU without its object model, so "nu" is added to form a full id,
        // as in base-1.0-core-nu. This is enough here because all three folders are neutral.
        for (const boost::shared_ptr<IRequiredDUData>& requirement : *du->getRequiredDUs())
            required.push_back(ResolvedID(requirement->getRefId(), L"nu"));
    }

    const boost::shared_ptr<Graph> graph = BuildDependencyComponentGraph(dependencies);
    std::vector<std::wstring> order;
    for (const boost::shared_ptr<Vertex>& vertex : *graph->GetVertices())
        order.push_back(vertex->GetName());
    // An ASSERT, because the merges below follow this order and would place elements differently
    // under another one.
    ASSERT_EQ((std::vector<std::wstring>{L"setup.core-4.0-core-nu", L"base-1.0-core-nu", L"app-1.0-core-nu"}),
              order);

    // Capturing starts here, so messages logged while the folders were read are not part of the
    // final check.
    testsupport::LogCapture log;
    // Install and uninstall need separate runs: each has its own root, sequence map and first-DU
    // state.
    MergeRun install(RootSequenceType::Install);
    MergeRun uninstall(RootSequenceType::Uninstall);
    for (const std::wstring& name : order)
    {
        const boost::shared_ptr<IDeploymentUnit> du = index->getDUForResolvedID(ResolvedID(name));
        install.Add(du, index);
        uninstall.Add(du, index);
    }
    // core supplies init, files and finish. base's copy goes to its default, files. app puts late
    // behind files, with Done and its own copy inside, and the reference adds Started to init.
    EXPECT_EQ(L"init{|Started=1@app|}, files{|copy@base|late{|Done=1@app, copy@app|}}, finish{||}",
              install.Text());
    // Uninstall runs the other way: app was merged after base, so its copy goes in front and is
    // undone first.
    EXPECT_EQ(L"removal{|copy@app, copy@base|}", uninstall.Text());
    EXPECT_EQ(std::vector<std::wstring>(), Problems(log));

    // The merged action carries the declaration read from base's seed.
    const boost::shared_ptr<IResultSequence> files =
        boost::dynamic_pointer_cast<IResultSequence>(install.root->GetChildElements()->at(1));
    const boost::shared_ptr<IResultAction> copy =
        boost::dynamic_pointer_cast<IResultAction>(files->GetOwnElements()->at(0));
    // The source name comes from base's actionDeclaration element, and the argument on the next
    // line from the reference in base's install list, so a result action keeps both halves: what
    // to run and how this DU calls it.
    EXPECT_EQ(L"Maelith.so", *copy->GetDeclaration()->GetSourceName());
    EXPECT_EQ(L"[SRC]", *copy->GetReference()->GetArgs()->at(0)->GetValue());
}
