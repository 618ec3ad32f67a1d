/*
 * Checks the processed state that holds nothing: its lists and its index are there but empty, and
 * an unknown DU has an empty folder text. A second group of checks makes sure that callers do not
 * share objects, so one of them can change its list without affecting the next.
 */
#include "velmora/states/EmptyInstallState.h"

#include "model/IDUIndex.h"
#include "model/IProcessedInstallState.h"

#include <gtest/gtest.h>

namespace
{
TEST(EmptyInstallState, TheProcessedStateHoldsNothing)
{
    const boost::shared_ptr<IProcessedInstallState> state =
        EmptyInstallState::GetEmptyProcessedInstallState();

    ASSERT_TRUE(state);
    EXPECT_TRUE(state->GetEnabledInstallEntries()->empty());
    EXPECT_TRUE(state->GetDisabledInstallEntries()->empty());
    EXPECT_TRUE(state->GetInstances(L"app-1.0-core-nu")->empty());
    EXPECT_TRUE(state->GetInstallEntryDUHaveInfos(ResolvedID(L"app-1.0-core-nu"))->empty());
    EXPECT_TRUE(state->GetDUsForInstallEntry(L"app-1.0-core-nu")->empty());
    EXPECT_EQ(L"", state->GetDUFolder(RevisionedID(L"app-1.0-core-nu,1")));
    EXPECT_TRUE(state->GetRevisionedDUIds()->empty());
    EXPECT_TRUE(state->GetDUIndex()->isEmpty());
}

TEST(EmptyInstallState, EveryCallMakesNewObjects)
{
    // Both pointers are kept until the comparison. If the first object were already freed, the
    // second could get the same address.
    const auto first = EmptyInstallState::GetEmptyProcessedInstallState();
    const auto second = EmptyInstallState::GetEmptyProcessedInstallState();
    EXPECT_NE(first.get(), second.get());

    // Each answer is the caller's own to change.
    const EmptyInstallState::EmptyInstallStateImpl state;
    state.GetEnabledInstallEntries()->push_back(InstallEntry());
    EXPECT_TRUE(state.GetEnabledInstallEntries()->empty());
}
} // namespace
