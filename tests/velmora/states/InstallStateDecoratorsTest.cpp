/*
 * Checks the classes that wrap an install state, change part of its answers and leave the rest to
 * the wrapped state. Ask puts a fixed set of questions to a state and turns the answers into a map
 * of texts; Merged lays a row's changes over the answers of the base. A row thus states only what
 * differs, and any other difference fails it. Further tests cover the exact comparison of entry
 * ids, instances carried over when one revision gives way to another, folders kept under a new
 * root, and wrappers stacked on each other.
 */
#include "velmora/states/InstallStateDecorators.h"

#include "ProductRevisionFixtures.h"
#include "platform/InstallLog.h"
#include "support/platform/LogCapture.h"

#include <Poco/File.h>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace InstallStateMigrator
{
namespace velmora_test_install_state_decorators
{
using statestest::App;
using statestest::App10;
using statestest::App11;
using statestest::Fix;
using statestest::Fix1;
using statestest::Fonts;
using statestest::ProductRevisions;
using testsupport::FakeInstallState;

namespace
{
typedef std::vector<std::wstring> Ids;
// From a question with its argument, such as "dus " and an entry id, to the answer as one text. An
// empty answer is stored as an empty text, so it differs from a question not asked.
typedef std::map<std::wstring, std::wstring> Answers;

const std::wstring New = L"new-1.0-core-nu";
const std::wstring New2 = L"new-1.0-core-nu,2";
const std::wstring Zed1 = L"zed-1.0-core-nu,1";

// The entry id is the text of the product id, so the tests can look an entry up by the same
// constant, such as App or Fix.
InstallEntry Entry(const std::wstring& productDUId, InstallEntryType type)
{
    const ResolvedID id(productDUId);
    return InstallEntry(id.Text(), id.CoreID(), L"", id, type);
}

std::wstring Join(const Ids& texts)
{
    return boost::algorithm::join(texts, std::wstring(L" "));
}

// Keeps the order of the items, so the comparisons also fix the order in which a state lists them.
template <class Container, class Text> std::wstring JoinEach(const Container& items, Text text)
{
    Ids texts;
    for (const auto& item : items)
        texts.push_back(text(item));
    return Join(texts);
}

/// The six answers of a state for fixed arguments; GetInstances only for the entries
/// named (asking another entry may rightly end the run). Folders are shown relative to
/// the cache as "<cache>/".
Answers Ask(const IInstallState& state, const Ids& instanceEntries, const std::wstring& cache)
{
    const auto entryIds = [](const InstallEntry& entry) { return entry.GetId(); };
    const auto revision = [](const RevisionedID& id) { return id.Text(); };
    Answers answers;
    answers[L"enabled"] = JoinEach(*state.GetEnabledInstallEntries(), entryIds);
    answers[L"disabled"] = JoinEach(*state.GetDisabledInstallEntries(), entryIds);
    for (const std::wstring& entry : instanceEntries)
        answers[L"instances " + entry] = Join(*state.GetInstances(entry));
    for (const std::wstring& du : {App, New})
        answers[L"haveinfos " + du] = JoinEach(
            *state.GetInstallEntryDUHaveInfos(ResolvedID(du)),
            [](const InstallEntryDUHaveInfo& info) { return info.first + L"=" + info.second.Text(); });
    // Fix is asked for its DUs here but not for have-infos above: those are looked up by DU, and
    // the patch shows up there under app, whose revision 1.1 it holds.
    for (const std::wstring& entry : {App, Fix, New})
        answers[L"dus " + entry] = JoinEach(*state.GetDUsForInstallEntry(entry), revision);
    for (const std::wstring& du : {App10, New2})
    {
        std::wstring folder = state.GetDUFolder(RevisionedID(du));
        // compare clamps the length, so a folder shorter than the cache path, or an empty one,
        // simply does not match. The cache path must end in a slash, because the whole of it is
        // replaced by text that ends in one.
        if (folder.compare(0, cache.size(), cache) == 0)
            folder = L"<cache>/" + folder.substr(cache.size());
        answers[L"folder " + du] = folder;
    }
    return answers;
}

/// The answers with those of changes replacing or adding to them.
Answers Merged(Answers answers, const Answers& changes)
{
    // answers is a copy, so the base's answers can serve every row.
    for (const auto& change : changes)
        answers[change.first] = change.second;
    return answers;
}

/// The DUs of a new entry as a factory would find them: app 1.0 (in another folder
/// than the base's), zed and new itself, listed in that order.
boost::shared_ptr<DURevisionMap> NewRevisions()
{
    const auto revisions = boost::make_shared<DURevisionMap>();
    // The revisions are grouped under their id without revision. app 1.0 is among them although
    // the base holds it too, so that the new entry shares a DU with an existing one.
    for (const std::wstring& du : {App10, Zed1, New2})
        (*revisions)[RevisionedID(du).GetResolvedID()].push_back(RevisionedID(du));
    return revisions;
}

boost::shared_ptr<DUFolderMap> NewFolders(const std::wstring& cache)
{
    const auto folders = boost::make_shared<DUFolderMap>();
    (*folders)[RevisionedID(App10)] = cache + L"elsewhere/app/";
    (*folders)[RevisionedID(Zed1)] = cache + L"zed/1/";
    (*folders)[RevisionedID(New2)] = cache + L"new/2/";
    return folders;
}

boost::shared_ptr<std::vector<std::wstring>> Instances(const Ids& ids)
{
    return boost::make_shared<std::vector<std::wstring>>(ids);
}

TEST(InstallStateDecorators, EachDecoratorAnswersItsChangeAndTheBaseOtherwise)
{
    ProductRevisions fixture;
    // app enabled (a, b; DUs app 1.0 and fonts), the patch fix disabled (Fix; DUs fix 1
    // and app 1.1).
    const boost::shared_ptr<IInstallState> base = fixture.MakeState(false);
    // Asserted rather than expected, because the rows below are built on these answers.
    const Answers baseAnswers = Ask(*base, {App, Fix, New}, fixture.cache);
    ASSERT_EQ((Answers{
                  {L"enabled", App},
                  {L"disabled", Fix},
                  {L"instances " + App, L"a b"},
                  {L"instances " + Fix, L"Fix"},
                  {L"instances " + New, L""},
                  {L"haveinfos " + App, App + L"=" + App10 + L" " + Fix + L"=" + App11},
                  {L"haveinfos " + New, L""},
                  {L"dus " + App, App10 + L" " + Fonts},
                  {L"dus " + Fix, Fix1 + L" " + App11},
                  {L"dus " + New, L""},
                  {L"folder " + App10, L"<cache>/app-1.0-core-nu/1.0/"},
                  {L"folder " + New2, L""},
              }),
              baseAnswers);

    const auto models = fixture.models;
    const std::wstring root = fixture.cache + L"InstallData/InstallCache/";
    // Where a run put its DUs: app 1.0 and new 2 (which the base does not hold) on media.
    const auto media = boost::make_shared<FakeInstallState>();
    // new 2 has a folder here, yet the expected answer stays empty: the other state can replace a
    // folder the base names but not add one. Where it names none, the base's folder stays.
    media->SetDUFolder(App10, fixture.cache + L"media/app/").SetDUFolder(New2, fixture.cache + L"media/new/");
    // An added entry's DUs, enabled or not: in identifier order, its folder of app 1.0
    // winning over the base's.
    const Answers addedDUs = {
        {L"haveinfos " + App, App + L"=" + App10 + L" " + Fix + L"=" + App11 + L" " + New + L"=" + App10},
        {L"haveinfos " + New, New + L"=" + New2},
        {L"dus " + New, New2 + L" " + Zed1 + L" " + App10},
        {L"folder " + App10, L"<cache>/elsewhere/app/"},
        {L"folder " + New2, L"<cache>/new/2/"},
    };
    // Added and newly disabled entries go to the end of their list, hence fix before app after app
    // is disabled. A disabled entry loses its instances but keeps its DUs and have-infos; a
    // removed one loses those too. For app that leaves only the have-info of fix with app 1.1.
    struct Row
    {
        const char* name;
        boost::shared_ptr<IInstallState> state;
        // Must also name an entry whose instances are listed as changed, since the answers for
        // other entries are dropped before comparing.
        Ids instanceEntries;
        Answers changed; // the answers that differ from the base's
    } rows[] = {
        // Enabling the patch makes its app 1.1 count: app's instances are carried over.
        {"enable",
         boost::make_shared<EnableProductInstallState>(base, Entry(Fix, InstallEntryType::Patch),
                                                       Instances({L"Fix2"}), models),
         {App, Fix},
         {{L"enabled", App + L" " + Fix},
          {L"disabled", L""},
          {L"instances " + App, L"b d"},
          {L"instances " + Fix, L"Fix2"}}},
        {"disable",
         boost::make_shared<DisableProductInstallState>(base, Entry(App, InstallEntryType::Product), models),
         {App, Fix, New},
         {{L"enabled", L""}, {L"disabled", Fix + L" " + App}, {L"instances " + App, L""}}},
        {"add",
         boost::make_shared<AddProductInstallState>(base, Entry(New, InstallEntryType::Product),
                                                    Instances({L"n1", L"n2"}), NewRevisions(),
                                                    NewFolders(fixture.cache), models),
         {App, Fix, New},
         Merged(addedDUs, {{L"enabled", App + L" " + New}, {L"instances " + New, L"n1 n2"}})},
        {"add disabled",
         boost::make_shared<AddDisabledProductInstallState>(base, Entry(New, InstallEntryType::Product),
                                                            NewRevisions(), NewFolders(fixture.cache)),
         {App, Fix, New},
         Merged(addedDUs, {{L"disabled", Fix + L" " + New}})},
        {"remove",
         boost::make_shared<RemoveProductInstallState>(
             base, boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{App}), models),
         {App},
         {{L"enabled", L""},
          {L"instances " + App, L""},
          {L"haveinfos " + App, Fix + L"=" + App11},
          {L"dus " + App, L""}}},
        {"modify",
         boost::make_shared<ModifyProductInstallState>(base, App, Instances({L"x"})),
         {App, Fix, New},
         {{L"instances " + App, L"x"}}},
        {"filter",
         boost::make_shared<FilteredInstallState>(Fix, base),
         {App, Fix, New},
         {{L"enabled", L""},
          {L"instances " + App, L""},
          {L"haveinfos " + App, Fix + L"=" + App11},
          {L"dus " + App, L""}}},
        {"migrate DU folders",
         boost::make_shared<MigratedDUFolderInstallState>(base, root),
         {App, Fix, New},
         {{L"folder " + App10, L"<cache>/InstallData/InstallCache/app-1.0-core-nu/1.0/"}}},
        {"DU folders taken from another state",
         boost::make_shared<SourcedDUFolderInstallState>(base, media),
         {App, Fix, New},
         {{L"folder " + App10, L"<cache>/media/app/"}}},
        {"DU folders taken from a state that names none",
         boost::make_shared<SourcedDUFolderInstallState>(base, boost::make_shared<FakeInstallState>()),
         {App, Fix, New},
         {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Answers expected = Merged(baseAnswers, row.changed);
        // The header has no increment because erase already returns the next element; advancing
        // the erased iterator would be undefined.
        for (auto answer = expected.begin(); answer != expected.end();)
        {
            // The prefix "instances " has 10 characters, so substr(10) is the entry id. Answers to
            // other questions are always kept.
            const bool asked = answer->first.compare(0, 10, L"instances ") != 0 ||
                               std::find(row.instanceEntries.begin(), row.instanceEntries.end(),
                                         answer->first.substr(10)) != row.instanceEntries.end();
            answer = asked ? std::next(answer) : expected.erase(answer);
        }
        EXPECT_EQ(expected, Ask(*row.state, row.instanceEntries, fixture.cache));
    }
}

TEST(InstallStateDecorators, RemovalAndFilteringCompareEntryIdsExactly)
{
    // The entries share one product id and differ only in entry id and OEM, so a lookup by DU
    // finds them together and only the entry id can tell them apart.
    const auto entry = [](const std::wstring& id, const std::wstring& oem) {
        return InstallEntry(id, L"", oem, ResolvedID(L"abc-1.0-core-nu"), InstallEntryType::Product);
    };
    const auto base = boost::make_shared<FakeInstallState>();
    base->AddEntry(entry(L"abc", L""), {L"abc-1.0-core-nu,1"}, {L"i"})
        .AddEntry(entry(L"ABC", L""), {L"abc-1.0-core-nu,2"}, {L"I"})
        .AddEntry(entry(L"abc", L"second"), {}, {}, true);

    // Both entries with the id abc go, whatever their OEM, and ABC stays. No model manager is
    // passed, and this test asks the state for no instances.
    const RemoveProductInstallState removed(
        base, boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"abc"}),
        boost::shared_ptr<IInstallModelManager>());
    ASSERT_EQ(1u, removed.GetEnabledInstallEntries()->size());
    EXPECT_EQ(L"ABC", removed.GetEnabledInstallEntries()->front().GetId());
    const auto haveInfos = removed.GetInstallEntryDUHaveInfos(ResolvedID(L"abc-1.0-core-nu"));
    // Both abc-1.0-core-nu revisions answer to the id asked for. The one listed by the removed
    // entry has to go, the other stays.
    ASSERT_EQ(1u, haveInfos->size());
    EXPECT_EQ(L"ABC", haveInfos->front().first);
    EXPECT_TRUE(removed.GetDUsForInstallEntry(L"abc")->empty());
    EXPECT_EQ(1u, removed.GetDUsForInstallEntry(L"ABC")->size());

    // Of two entries with the kept id the first stays.
    const FilteredInstallState filtered(L"abc", base);
    ASSERT_EQ(1u, filtered.GetEnabledInstallEntries()->size());
    EXPECT_EQ(L"", filtered.GetEnabledInstallEntries()->front().GetOEM());
    EXPECT_EQ(Ids{L"i"}, *filtered.GetInstances(L"abc"));
    EXPECT_TRUE(filtered.GetInstances(L"ABC")->empty());
}

TEST(InstallStateDecorators, RemovingAnEnabledPatchCarriesTheOtherEntrysInstancesBack)
{
    ProductRevisions fixture;
    // With the patch enabled app's instances are those of its revision 1.1.
    const auto base = boost::make_shared<FakeInstallState>(fixture.cache);
    // The patch brings app 1.1 while app itself lists 1.0, so removing the patch changes which
    // revision of app counts.
    base->AddProduct(App, {App10, Fonts}, {L"b", L"d"}).AddPatch(Fix, {Fix1, App11}, {L"Fix"});
    // Set up before the wrapper is built, so the pruning line is caught whether it is written on
    // construction or on the first question.
    testsupport::LogCapture log;

    const RemoveProductInstallState removed(
        base, boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{Fix}), fixture.models);

    // Going back does not restore the earlier instances: enabling the patch turned a and b into b
    // and d, and removing it leaves only b.
    EXPECT_EQ((Ids{L"b"}), *removed.GetInstances(App))
        << "app 1.1 gave way to 1.0, which lacks d and installs a elsewhere";
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Instance d not existent in new state - pruning."));
}

TEST(InstallStateDecorators, MigratedFoldersStayInsideTheNewRoot)
{
    testsupport::TempFolder temp;
    const std::wstring root = temp.WSub("app/InstallData/InstallCache/");
    // Only this folder is created, so the other DU of the product, gone, is missing on disk.
    Poco::File(temp.Sub("app/InstallData/InstallCache/fonts-4.0-core-nu/1.0")).createDirectories();
    const auto base = boost::make_shared<FakeInstallState>(L"/media/");
    base->AddProduct(App, {Fonts, L"gone-1.0-core-nu,1"});
    // Folders are set for these odd ids so that the base does name one. Otherwise the empty answer
    // would be that of an unknown DU, and the check of the id would not be reached.
    for (const wchar_t* id : {L"fonts-4.0-core-nu,..", L"fonts-4.0-core-nu,.", L"font/s-4.0-core-nu,1"})
        base->SetDUFolder(id, L"/media/somewhere/");
    const MigratedDUFolderInstallState migrated(base, root);
    struct Row
    {
        // An id becomes a path as root, id, slash, revision, slash. The revision .. would lead
        // back to the root, . would name the folder above the revision's, and a slash within the
        // id would add a level. These get an empty answer and an error, whereas a folder merely
        // missing on disk is still returned, with an error.
        const wchar_t* du;
        std::wstring expected;
        const wchar_t* error; // the Error line's start, or nullptr
    } rows[] = {
        {L"fonts-4.0-core-nu,1.0", root + L"fonts-4.0-core-nu/1.0/", nullptr},
        {L"gone-1.0-core-nu,1", root + L"gone-1.0-core-nu/1/",
         L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): Folder does not exist.  "
         L"Path: "},
        // The base knows no folder: none here either.
        {L"other-1.0-core-nu,1", L"", nullptr},
        {L"fonts-4.0-core-nu,..", L"",
         L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): A DU"},
        {L"fonts-4.0-core-nu,.", L"",
         L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): A DU"},
        {L"font/s-4.0-core-nu,1", L"",
         L"InstallStateMigrator::MigratedDUFolderInstallState / GetDUFolder(): A DU"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.du)));
        // One capture for each row, so the count below covers the errors of a single question.
        testsupport::LogCapture log;
        EXPECT_EQ(row.expected, migrated.GetDUFolder(RevisionedID(row.du)));
        const Ids errors = log.Lines(InstallLog::ErrorLevel);
        // Ends the test on a wrong count, so that front() is not called on an empty list.
        ASSERT_EQ(row.error ? 1u : 0u, errors.size()) << log.Dump();
        if (row.error)
        {
            EXPECT_EQ(0u, errors.front().find(row.error)) << log.Dump();
        }
    }
}

TEST(InstallStateDecorators, StackedDecoratorsAgreeWithAFlatStateBuiltByHand)
{
    ProductRevisions fixture;
    const boost::shared_ptr<IInstallState> base = fixture.MakeState(false);
    // The second wrapper takes this one as its base, so what it does not change itself has to pass
    // through both.
    const auto disabled = boost::make_shared<DisableProductInstallState>(
        base, Entry(App, InstallEntryType::Product), fixture.models);
    const AddProductInstallState added(disabled, Entry(New, InstallEntryType::Product), Instances({L"n1"}),
                                       NewRevisions(), NewFolders(fixture.cache), fixture.models);

    // fix and app disabled (app without instances), new enabled with its DUs and folders.
    FakeInstallState flat(fixture.cache);
    // fix is added before app because disabling appends app to a list that already holds fix. The
    // DUs of new are given in identifier order, as the wrapper returns them. The have-infos of app
    // are spelled out with app's own first, although fix is the first entry added.
    flat.AddPatch(Fix, {Fix1, App11}, {L"Fix"}, false)
        .AddProduct(App, {App10, Fonts}, {}, false)
        .AddProduct(New, {New2, Zed1, App10}, {L"n1"})
        .SetHaveInfos(App,
                      {{App, RevisionedID(App10)}, {Fix, RevisionedID(App11)}, {New, RevisionedID(App10)}})
        .SetDUFolder(App10, fixture.cache + L"elsewhere/app/")
        .SetDUFolder(New2, fixture.cache + L"new/2/");

    // The folder of zed is not set on the flat state because Ask does not ask for it. app 1.0 must
    // come from the folder of the new entry, although its own entry is disabled one layer below.
    EXPECT_EQ(Ask(flat, {App, Fix, New}, fixture.cache), Ask(added, {App, Fix, New}, fixture.cache));
}
} // namespace
} // namespace velmora_test_install_state_decorators
} // namespace InstallStateMigrator
