/*
 * Checks which model DUMapIndex hands back for a revisioned id, a resolved id, or a reference with
 * an object model, above all when several entries could match or none does. The table test builds
 * a new index for each row and asks both the single lookup and the one that fills three answers at
 * once, which have to agree. The other tests cover case-blind matching, replacement of a model
 * under an equal identifier, and root folders, which are stored apart from the DUs. The death test
 * covers the two inputs AddDU stops on.
 */
#include "model/DUMapIndex.h"

#include "model/ModelIndexFixtures.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>

using namespace InstallModel;
using modeltest::MakeDU;
using modeltest::MakeIndex;

namespace
{
/// The identifier text of a DU, or "<none>".
std::wstring IdOf(const boost::shared_ptr<IDeploymentUnit>& du)
{
    return du ? du->getId().w_str() : L"<none>";
}

TEST(DUMapIndex, GetDUForObjectModelPrefersTheVariantThenNeutral)
{
    struct Row
    {
        const char* name;
        // Ids go in with 1.10 before 1.9 in the two revision rows, so the expected 1.9 for the
        // exact match cannot come from a rule that the first one added wins.
        std::vector<std::wstring> indexed;
        ObjectModel::ObjectModel wanted;
        std::wstring expected;
    };
    const std::wstring x32 = L"app-1.0-core-32,1.0";
    const std::wstring x64 = L"app-1.0-core-64,1.0";
    const std::wstring xnu = L"app-1.0-core-nu,1.0";
    const Row rows[] = {
        {"32 and nu, ask 32", {x32, xnu}, ObjectModel::_32, x32},
        {"32 and nu, ask 64", {x32, xnu}, ObjectModel::_64, xnu},
        {"32 and nu, ask nu", {x32, xnu}, ObjectModel::nu, xnu},
        {"only 32, ask 64", {x32}, ObjectModel::_64, L"<none>"},
        {"only 32, ask nu", {x32}, ObjectModel::nu, L"<none>"},
        {"32 and 64, ask 64", {x32, x64}, ObjectModel::_64, x64},
        // Among revisions the first exact match in identifier order wins (shorter text
        // first), and the last neutral one is the fallback.
        {"two 32 revisions",
         {L"app-1.0-core-32,1.10", L"app-1.0-core-32,1.9"},
         ObjectModel::_32,
         L"app-1.0-core-32,1.9"},
        {"two nu revisions",
         {L"app-1.0-core-nu,1.10", L"app-1.0-core-nu,1.9"},
         ObjectModel::_64,
         L"app-1.0-core-nu,1.10"},
        // A neutral variant spelled in capitals is still neutral: its resolved id says "nu".
        {"capital NU", {L"app-1.0-core-NU,1.0"}, ObjectModel::_32, L"app-1.0-core-NU,1.0"},
        {"other reference", {L"other-1.0-core-32,1.0"}, ObjectModel::_32, L"<none>"},
        {"other locale", {L"app-1.0-de-32,1.0"}, ObjectModel::_32, L"<none>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<boost::shared_ptr<DeploymentUnit>> dus;
        for (const std::wstring& id : row.indexed)
            dus.push_back(MakeDU(id));
        const auto index = MakeIndex(dus);
        index->CheckInvariants();
        EXPECT_EQ(row.expected, IdOf(index->getDUForObjectModel(RefID(L"app-1.0-core"), row.wanted)));
        // The three answers at once are the same, for the reference in any case.
        boost::shared_ptr<IDeploymentUnit> all[3];
        // The array is indexed by the ObjectModel value itself, so it needs one slot per model. A
        // result stored under the wrong model shows up in the loop below, which compares every
        // slot with its single lookup.
        index->getDUsForObjectModels(RefID(L"App-1.0-core"), all);
        EXPECT_EQ(row.expected, IdOf(all[row.wanted]));
        for (const ObjectModel::ObjectModel model : ObjectModel::All())
            EXPECT_EQ(index->getDUForObjectModel(RefID(L"app-1.0-core"), model), all[model]) << model;
    }
}

TEST(DUMapIndex, LooksUpByRevisionedAndResolvedIdIgnoringAsciiCase)
{
    const auto older = MakeDU(L"app-1.0-core-32,1.9");
    const auto newer = MakeDU(L"app-1.0-core-32,1.10");
    const auto index = MakeIndex({newer, older});

    EXPECT_TRUE(index->hasDU(RevisionedID(L"APP-1.0-Core-32,1.9")));
    EXPECT_FALSE(index->hasDU(RevisionedID(L"app-1.0-core-32,1.8")));
    EXPECT_EQ(older, index->getDU(RevisionedID(L"App-1.0-core-32,1.9")));
    EXPECT_EQ(nullptr, index->getDU(RevisionedID(L"app-1.0-core-64,1.9")));
    // Identifier order, not revision order: "1.9" is the shorter text.
    EXPECT_EQ(older, index->getDUForResolvedID(ResolvedID(L"APP-1.0-CORE-32")));
    EXPECT_EQ(nullptr, index->getDUForResolvedID(ResolvedID(L"app-1.0-core-64")));
}

TEST(DUMapIndex, AddingTheSameIdentifierAgainReplacesTheModel)
{
    const auto first = MakeDU(L"app-1.0-core-nu,1.0");
    const auto second = MakeDU(L"APP-1.0-core-nu,1.0");
    const auto index = MakeIndex({first, second});
    index->CheckInvariants();
    // Shared pointers compare by address, so this asks for the second object itself and not just
    // one with an equal id. All three ways of looking up must have moved to it; one stale entry
    // would still return the first.
    EXPECT_EQ(second, index->getDU(RevisionedID(L"app-1.0-core-nu,1.0")));
    EXPECT_EQ(second, index->getDUForResolvedID(ResolvedID(L"app-1.0-core-nu")));
    EXPECT_EQ(second, index->getDUForObjectModel(RefID(L"app-1.0-core"), ObjectModel::nu));
}

TEST(DUMapIndex, RootFoldersAreIndependentOfTheDUs)
{
    testsupport::LogCapture log;
    DUMapIndex index;
    EXPECT_TRUE(index.isEmpty());
    index.setDURootFolder(RevisionedID(L"app-1.0-core-nu,1.0"), L"/media/first");
    index.setDURootFolder(RevisionedID(L"app-1.0-core-nu,1.0"), L"/media/second");
    EXPECT_TRUE(index.isEmpty()); // a folder alone indexes no DU
    EXPECT_EQ(L"/media/second", index.getDURootFolder(RevisionedID(L"App-1.0-core-nu,1.0")));
    // A folder that is found logs nothing. This must be checked before the failing lookup further
    // down, which writes that very text to the same capture.
    EXPECT_FALSE(log.Contains(L"no root folder"));

    index.AddDU(MakeDU(L"other-1.0-core-nu,2.0"));
    EXPECT_FALSE(index.isEmpty());
    // AddDU records no root folder, so the lookup gives empty text and an error line instead of
    // stopping.
    EXPECT_EQ(L"", index.getDURootFolder(RevisionedID(L"other-1.0-core-nu,2.0")));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel,
                     L"DUMapIndex::getDURootFolder: no root folder for du with id: other-1.0-core-nu,2.0"))
        << log.Dump();
}

TEST(DUMapIndexDeathTest, RejectsANullDUOrOneWithoutCoreId)
{
    DUMapIndex index;
    EXPECT_VELMORA_ASSERT(index.AddDU(boost::shared_ptr<IDeploymentUnit>()), "du\\)");
    // A default-constructed DU is not null, so it passes the first check and stops at the second,
    // because its id has an empty core id. The expected texts are regular expressions, hence the
    // escaped brackets.
    EXPECT_VELMORA_ASSERT(index.AddDU(boost::shared_ptr<IDeploymentUnit>(new DeploymentUnit)),
                          "!du->getId\\(\\)\\.CoreID\\(\\)\\.empty\\(\\)");
}
} // namespace
