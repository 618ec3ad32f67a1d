#include "support/model/FakeInstallState.h"

#include <gtest/gtest.h>

using testsupport::FakeInstallState;

// The fake shares one have-info list per DU between queries: a list already answered
// must not change when the state does, as a new collection would not.
TEST(FakeInstallStateTest, HaveInfosAnsweredBeforeAChangeKeepTheirContent)
{
    FakeInstallState state(L"/cache/");
    state.AddProduct(L"app-1.0-core-nu", {L"lib-1.0-core-nu,1"});
    const ResolvedID lib(L"lib-1.0-core-nu");
    const auto before = state.GetInstallEntryDUHaveInfos(lib);
    EXPECT_EQ(before, state.GetInstallEntryDUHaveInfos(lib));

    state.AddProduct(L"other-1.0-core-nu", {L"lib-1.0-core-nu,2"});
    state.SetHaveInfos(L"app-1.0-core-nu", {{L"x", RevisionedID(L"app-1.0-core-nu,9")}});
    const auto after = state.GetInstallEntryDUHaveInfos(lib);

    ASSERT_EQ(1u, before->size());
    EXPECT_EQ(L"lib-1.0-core-nu,1", before->front().second.Text());
    ASSERT_EQ(2u, after->size());
    EXPECT_EQ(L"other-1.0-core-nu", (*after)[1].first);
    EXPECT_EQ(L"x", state.GetInstallEntryDUHaveInfos(ResolvedID(L"app-1.0-core-nu"))->front().first);
    EXPECT_TRUE(state.GetInstallEntryDUHaveInfos(ResolvedID(L"none-1.0-core-nu"))->empty());
}
