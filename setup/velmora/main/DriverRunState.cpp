/*
 * Releases the run state's banks, checks how its members depend on one another, and picks the
 * product the run works on.
 */
#include "velmora/main/DriverRunState.h"

#include "setuplib/Assert.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"

DriverRunState::~DriverRunState()
{
    ReleaseInstallDataBanks(settled.installData, featureInfoProvider);
}

void DriverRunState::CheckInvariants() const
{
    // Passes without a manifest; with one, it needs rootFolderMutex to be set, which does not
    // prove that the lock is held.
    VELMORA_ASSERT_MSG(!manifest || rootFolderMutex,
                       L"The manifest of the install root " + installRoot + L" is open without its lock.");
    VELMORA_ASSERT_MSG(!runner || manifest, L"A transaction runner without the manifest it records into.");
    VELMORA_ASSERT_MSG(!runner || transactionOrigin != TransactionOrigin::None,
                       L"A transaction runner before the install root phase decided where it comes from.");
    VELMORA_ASSERT_MSG(!rootFinalised || !installRoot.empty(), L"The install root is finalised but empty.");
    VELMORA_ASSERT_MSG(!patchProduct || settled.productInstallEntry.GetType() == InstallEntryType::Patch,
                       L"A patch product for the product " + settled.productInstallEntry.GetId() +
                           L", which is no patch.");
}

const boost::shared_ptr<InstallModel::IProduct>& DriverRunState::Product() const
{
    // The result refers to the member itself: copy the pointer to keep the product across a change
    // of patchProduct.
    return patchProduct ? patchProduct : settled.product;
}
