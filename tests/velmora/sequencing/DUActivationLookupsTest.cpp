// What the activation passes of an update find DUs with: the product-management maps of
// a state (through the index and through the state's resolver), the static DUs new DUs
// require, the dependency path of a management DU, and the broken model invariants they
// end the process on.
#include "velmora/sequencing/DUActivationLookups.h"

#include "DUSequencerFixtures.h"
#include "model/ActivationType.h"
#include "model/IDUIndex.h"
#include "setuplib/StringConversion.h"
#include "support/model/DUGraph.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DUDependencyGraph.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/RequirementResolver.h"
#include "velmora/states/ProcessedInstallState.h"

#include <boost/algorithm/string/join.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;
using testsupport::DUGraph;

TEST(DUActivationLookups, MapsEachDUToTheProductsHoldingItAndEachProductToItsManagementDUs)
{
    Transaction transaction;
    transaction.target = Side{{Du(L"a,1"), Du(L"b,1"),
                               Du(L"pm,1").Activation(ActivationType::ProductManagement), Du(L"a-1.0-fr,1")},
                              {{L"app,1", {L"a", L"pm"}},
                               {L"off,1", {L"b"}, false},
                               {L"app-1.0-fr,1", {L"a-1.0-fr,1", L"gone-1.0-fr,1"}},
                               {L"lost,1", {L"b"}}},
                              {L"lost,1"},
                              {L"bare,1"}};
    testsupport::LogCapture log;

    const auto maps = DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models());

    std::vector<std::wstring> byProduct;
    for (const auto& entry : maps.first)
        byProduct.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                            boost::algorithm::join(Short(entry.second), L" "));
    EXPECT_EQ((Texts{L"app,1: pm,1"}), byProduct);
    // Only installed instances count; a language pack's DUs belong to its core product.
    std::vector<std::wstring> byDU;
    for (const auto& entry : maps.second)
        byDU.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                       boost::algorithm::join(Short(entry.second), L" "));
    EXPECT_EQ((Texts{L"a-1.0-fr-nu,1: app,1", L"a,1: app,1", L"pm,1: app,1"}), byDU);
    EXPECT_TRUE(HasInOrder(log.Lines(InstallLog::ErrorLevel),
                           {L"DUMapIndex::getDURootFolder: no root folder for du with id: {bare,1}",
                            L"Could not get du folder for du: {bare,1}",
                            L"Could not get product model for du: {lost,1}"}))
        << log.Dump();
}

TEST(DUActivationLookups, MapsTheSameProductsAndFindsTheSameDUsThroughTheStatesResolver)
{
    // Both variants of top require the neutral lib, which falls back for 32 and 64 and
    // requires dep, a different DU in each; a cycle; a reference nothing answers; shared is
    // reached from two instances of app and from tool's.
    const DUGraph graph({
        L"top-1.0-core-32,1 requires lib, ghost",
        L"top-1.0-core-64,1 requires lib, cyc",
        L"lib,1 requires dep",
        L"dep-1.0-core-32,1",
        L"dep-1.0-core-64,1",
        L"cyc,1 requires cyc2",
        L"cyc2,1 requires cyc, shared",
        L"shared,1",
        L"solo,1",
        L"product app,1 holds top-1.0-core-32,1 top-1.0-core-64,1 lib,1 dep-1.0-core-32,1 dep-1.0-core-64,1 "
        L"cyc,1 cyc2,1 shared,1 solo,1",
        L"instance app one refs top 32 64",
        L"instance app two refs shared, lib 64",
        L"instance app three off refs solo",
        L"product tool,1 holds shared,1",
        L"instance tool main refs shared, ghost",
    });
    const boost::shared_ptr<IProcessedInstallState> state =
        GetProcessedInstallState(graph.State(), graph.Models(), false);
    ASSERT_TRUE(state);
    const auto texts = [](const DUSequencer::RevisionedIDSetMap& map) {
        Texts lines;
        for (const auto& entry : map)
            lines.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                            boost::algorithm::join(Short(entry.second), L" "));
        return lines;
    };

    const auto expected = DUSequencer::CalculateProductManagementMaps(state, graph.Models());
    EXPECT_EQ((Texts{}), texts(expected.first));
    EXPECT_EQ((Texts{L"cyc,1: app,1", L"dep-1.0-core-32,1: app,1", L"dep-1.0-core-64,1: app,1",
                     L"lib,1: app,1", L"top-1.0-core-32,1: app,1", L"top-1.0-core-64,1: app,1",
                     L"cyc2,1: app,1", L"shared,1: app,1 tool,1"}),
              texts(expected.second));
    // A second walk over the same resolver finds everything looked up and walked before.
    SequencingDetail::RequirementResolver resolver(state->GetDUIndex());
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const auto maps = DUSequencer::CalculateProductManagementMaps(state, graph.Models(), resolver);
        EXPECT_EQ(texts(expected.first), texts(maps.first));
        EXPECT_EQ(texts(expected.second), texts(maps.second));
    }
    // What it finds for a dependency graph's vertex is the index's: the variant's first
    // revision, never the neutral fall-back of a look-up by reference.
    for (const wchar_t* id :
         {L"top-1.0-core-64", L"top-1.0-core-nu", L"lib-1.0-core-nu", L"lib-1.0-core-32", L"dep-1.0-core-32",
          L"dep-1.0-core-nu", L"ghost-1.0-core-64", L"solo-1.0-core-NU"})
    {
        SCOPED_TRACE(ToUtf8String(id));
        EXPECT_EQ(state->GetDUIndex()->getDUForResolvedID(ResolvedID(id)).get(),
                  resolver.FindResolved(ResolvedID(id)));
    }
}

TEST(DUActivationLookups, FindsStaticDUsOnceEachInACycleThatOnlyTheFallBackCloses)
{
    // s1 exists only as 64-bit and s2 only as 32-bit DU: each finds the other only by
    // falling back to the highest revision, which the dependency graph does not see.
    Transaction transaction;
    transaction.target = Side{{Du(L"a-1.0-core-64,1", {L"s1"}),
                               Du(L"s1-1.0-core-64,1", {L"s2"}).Activation(ActivationType::Static),
                               Du(L"s2-1.0-core-32,1", {L"s1"}).Activation(ActivationType::Static)}};
    const auto state = transaction.Target();
    testsupport::LogCapture log;

    const DUSequencer::ActivatedByMap found = DUSequencer::CalculateStaticDUIds(
        {RevisionedID(L"a-1.0-core-64,1")}, {}, state->GetDUIndex(), ObjectModel::_64);

    std::vector<std::wstring> texts;
    for (const auto& entry : found)
        texts.push_back(entry.first.w_str() + DUSequencer::FormatActivatedBy(entry.second));
    EXPECT_EQ((Texts{L"s1-1.0-core-64,1    (activated by: a-1.0-core-64, s2-1.0-core-32)",
                     L"s2-1.0-core-32,1    (activated by: s1-1.0-core-64)"}),
              texts);
    EXPECT_EQ(1u, log.Count(L"Fall back to ref du: s1-1.0-core-64,1."));
    EXPECT_FALSE(
        DUSequencer::BuildDUDependencyGraph(state->GetRevisionedDUIds(), state->GetDUIndex())->hasCycles());
}

TEST(DUActivationLookups, FindsADependencyPathAlongRequiredDUs)
{
    Transaction transaction;
    transaction.target = Side{{Du(L"a,1", {L"b", L"c"}), Du(L"b,1", {L"a"}), Du(L"c,1", {L"d"}), Du(L"d,1")}};
    const boost::shared_ptr<InstallModel::IDUIndex> index = transaction.Target()->GetDUIndex();
    const struct
    {
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* path;
    } cases[] = {
        {L"a", L"d", L"{a} - {c} - {d}"}, // past the cycle through b
        {L"a", L"a", L"{a}"},
        {L"d", L"a", L""},
        {L"a", L"z", L""},
        {L"z", L"a", L""},
    };
    const auto resolved = [](const std::wstring& shortId) {
        return ResolvedID(Expand(L"{" + shortId + L"}"));
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(ToUtf8String(test.from) + " to " + ToUtf8String(test.to));
        std::vector<std::wstring> texts;
        for (const ResolvedID& id :
             DUSequencer::FindDependencyPath(resolved(test.from), resolved(test.to), index))
            texts.push_back(id.w_str());
        EXPECT_EQ(Expand(test.path), boost::algorithm::join(texts, L" - "));
    }
}

TEST(DUActivationLookupsDeathTest, FailsOnBrokenModelInvariants)
{
    using AT = ActivationType;
    {
        Transaction transaction;
        transaction.target =
            Side{{Du(L"pm-1.0-fr,1").Activation(AT::ProductManagement)}, {{L"app,1", {L"pm-1.0-fr"}}}};
        EXPECT_VELMORA_ASSERT_MSG(
            DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models()),
            "du->getId().Locale() == LangPackUtil::CoreProductTypeName",
            "Localized product management DUs are currently not supported.");
    }
    {
        Transaction transaction;
        transaction.target = Side{{Du(L"pm,1").Activation(AT::ProductManagement)}, {{L"app,1", {}}}};
        EXPECT_VELMORA_ASSERT_MSG(
            DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models()),
            "!productIdsForProductManagementDUId.empty()",
            "No products found for product management id: " + ToUtf8String(Expand(L"{pm,1}")));
    }
}
} // namespace
