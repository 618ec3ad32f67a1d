// The install delta: every difference between a current and a target processed install
// state (DU revisions, instances, install entries, entry-to-DU links and referenced
// DUs), and the DUs that a feature selection asks to reinstall because their features
// are to be repaired.
#pragma once

#include "model/IInstallDelta.h"
#include "setuplib/DUID.h"

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <iterator>
#include <set>
#include <string>
#include <vector>

class IFeatureInfo;
class IProcessedInstallState;

namespace InstallModel
{
class IProduct;
}

/// Twelve lists, set by the constructor and never changed afterwards; the getters hand
/// out the lists themselves. Made with boost::make_shared of this class and destroyed
/// through it.
class InstallDelta final : public IInstallDelta
{
  public:
    typedef boost::shared_ptr<std::vector<RevisionedID>> RevisionedIDList;
    typedef boost::shared_ptr<std::vector<QualifiedInstanceId>> QualifiedInstanceIdList;
    typedef boost::shared_ptr<std::vector<InstallEntry>> InstallEntryList;
    typedef boost::shared_ptr<std::vector<InstallEntryDU>> InstallEntryDUList;

    /// The lists in the getters' order. None may be null (fatal assertion).
    InstallDelta(const RevisionedIDList& dusToInstall, const RevisionedIDList& dusToUninstall,
                 const QualifiedInstanceIdList& addedInstanceIds,
                 const QualifiedInstanceIdList& removedInstanceIds,
                 const InstallEntryList& addedInstallEntries, const InstallEntryList& removedInstallEntries,
                 const InstallEntryList& addedDisabledInstallEntries,
                 const InstallEntryList& removedDisabledInstallEntries,
                 const InstallEntryDUList& addedInstallEntryDUs,
                 const InstallEntryDUList& removedInstallEntryDUs, const RevisionedIDList& addedReferencedDUs,
                 const RevisionedIDList& removedReferencedDUs);

    RevisionedIDList GetDUsToInstall() const override;
    RevisionedIDList GetDUsToUninstall() const override;
    QualifiedInstanceIdList GetAddedInstanceIds() const override;
    QualifiedInstanceIdList GetRemovedInstanceIds() const override;
    InstallEntryList GetAddedInstallEntries() const override;
    InstallEntryList GetRemovedInstallEntries() const override;
    InstallEntryList GetAddedDisabledInstallEntries() const override;
    InstallEntryList GetRemovedDisabledInstallEntries() const override;
    InstallEntryDUList GetAddedInstallEntryDUs() const override;
    InstallEntryDUList GetRemovedInstallEntryDUs() const override;
    RevisionedIDList GetAddedReferencedDUs() const override;
    RevisionedIDList GetRemovedReferencedDUs() const override;

  private:
    const RevisionedIDList m_dusToInstall;
    const RevisionedIDList m_dusToUninstall;
    const QualifiedInstanceIdList m_addedInstanceIds;
    const QualifiedInstanceIdList m_removedInstanceIds;
    const InstallEntryList m_addedInstallEntries;
    const InstallEntryList m_removedInstallEntries;
    const InstallEntryList m_addedDisabledInstallEntries;
    const InstallEntryList m_removedDisabledInstallEntries;
    const InstallEntryDUList m_addedInstallEntryDUs;
    const InstallEntryDUList m_removedInstallEntryDUs;
    const RevisionedIDList m_addedReferencedDUs;
    const RevisionedIDList m_removedReferencedDUs;
};

// ---- Set differences. The comparisons below are called with the current side first and
// the target side second, so the first out list receives what is added and the second
// what is removed. Out lists are appended to, never cleared.

/// Appends to out, in a's order, every element of a that b does not hold (equivalence
/// by the sets' order).
template <class T, class Compare>
void CollectMissing(const std::set<T, Compare>& a, const std::set<T, Compare>& b, std::vector<T>& out)
{
    // Both sets are sorted by one order, so a merge walk finds what b lacks with the
    // same equivalence a look-up in b would use.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), a.key_comp());
}

/// b minus a to onlyInB, a minus b to onlyInA.
template <class T, class Compare>
void CompareSets(const std::set<T, Compare>& a, const std::set<T, Compare>& b, std::vector<T>& onlyInB,
                 std::vector<T>& onlyInA)
{
    CollectMissing(a, b, onlyInA);
    CollectMissing(b, a, onlyInB);
}

/// CompareSets of the lists' sets (each element once, in the element type's order).
template <class T>
void CompareLists(const std::vector<T>& x, const std::vector<T>& y, std::vector<T>& onlyInY,
                  std::vector<T>& onlyInX)
{
    const std::set<T> setOfX(x.begin(), x.end());
    const std::set<T> setOfY(y.begin(), y.end());
    CompareSets(setOfX, setOfY, onlyInY, onlyInX);
}

void CompareInstallEntryLists(const std::vector<InstallEntry>& current,
                              const std::vector<InstallEntry>& target, std::vector<InstallEntry>& added,
                              std::vector<InstallEntry>& removed);
void CompareInstallEntrySets(const std::set<InstallEntry>& current, const std::set<InstallEntry>& target,
                             std::vector<InstallEntry>& added, std::vector<InstallEntry>& removed);
void CompareQualifiedInstanceIdLists(const std::vector<QualifiedInstanceId>& current,
                                     const std::vector<QualifiedInstanceId>& target,
                                     std::vector<QualifiedInstanceId>& added,
                                     std::vector<QualifiedInstanceId>& removed);
void CompareQualifiedInstanceIdSets(const std::set<QualifiedInstanceId>& current,
                                    const std::set<QualifiedInstanceId>& target,
                                    std::vector<QualifiedInstanceId>& added,
                                    std::vector<QualifiedInstanceId>& removed);
/// Locale texts compare as plain wide strings (exactly).
void CompareLocaleSets(const std::set<std::wstring>& current, const std::set<std::wstring>& target,
                       std::vector<std::wstring>& added, std::vector<std::wstring>& removed);

// ---- The delta.

/// The delta without repair DUs. Both states must be given (fatal assertions
/// "currentState", "desiredState"). With logDetails, logs at Info "Current state ids: "
/// and "Target state ids: ", each followed by the state's revisions, one per line after
/// two blanks.
boost::shared_ptr<IInstallDelta> CompareInstallStates(
    const boost::shared_ptr<IProcessedInstallState>& currentState,
    const boost::shared_ptr<IProcessedInstallState>& desiredState, bool logDetails);

/// CompareInstallStates with the repair DUs added to both DU lists (each revision once,
/// in identifier order), timed as "CalculateDelta" after the Info line "Calculating
/// changes need to reach target install state...". Both states must be given (fatal
/// assertions "currentProcessedInstallState", "targetProcessedInstallState"); null
/// repair DUs count as none. With logDetails, the two DU lists are logged at Debug after
/// "Returned from new calculator: DUs to Install:" and "...DUs to Uninstall:".
boost::shared_ptr<IInstallDelta> CalculateDelta(
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<std::set<RevisionedID>>& repairDUs, bool logDetails);

/// The delta a feature selection asks for: CalculateDelta with the DUs to repair. Those
/// are the DUs, in the current state's index, of the features set to Repair that both
/// states hold, and for each the variant in every language pack of the product that the
/// current state has enabled, when the current state's index holds it (or it is the
/// pack's own product DU) and the target holds it too: a pack disabled by the same run
/// is not reinstalled.
boost::shared_ptr<IInstallDelta> CalculateInstallDelta(
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<IFeatureInfo>& rootFeature, bool logDetails,
    const boost::shared_ptr<InstallModel::IProduct>& productModel);

/// The DUs of every instance below the product's features whose ids, ignoring case, are
/// among featureIds, resolved with their required DUs in the state's DU index. A matched
/// feature's subtree counts whole; the walk does not look for further matches inside it.
boost::shared_ptr<std::set<RevisionedID>> CollectDUsOfFeatureIds(
    const boost::shared_ptr<std::set<std::wstring>>& featureIds,
    const boost::shared_ptr<IProcessedInstallState>& processedInstallState,
    const boost::shared_ptr<InstallModel::IProduct>& productModel);
