// The processed install state: an install state resolved to one revision of every DU
// that its enabled install entries need, with an index over those DUs' models; and the
// install-entry pass that starts its computation.
#pragma once

#include "model/IProcessedInstallState.h"
#include "model/RefContext.h"
#include "velmora/states/ProcessedInstallStateTypes.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IInstallModelManager;

/// Immutable once made: the six install-state queries forward to the install state it
/// was made from; the revisions and the DU index are the result of the resolution.
/// Owned through a shared pointer made with this class.
class ProcessedInstallState final : public IProcessedInstallState
{
  public:
    /// A null model manager is a fatal assertion.
    ProcessedInstallState(const boost::shared_ptr<IInstallState>& installState,
                          const boost::shared_ptr<std::set<RevisionedID>>& revisionedDUIds,
                          const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                          const boost::shared_ptr<IInstallModelManager>& installModelManager);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override;
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override;

  private:
    const boost::shared_ptr<IInstallState> m_installState;
    const boost::shared_ptr<std::set<RevisionedID>> m_revisionedDUIds;
    const boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    const boost::shared_ptr<IInstallModelManager> m_installModelManager;
};

/// Resolves the install state: one revision of every DU that the feature trees of its
/// enabled install entries reach, required DUs included. Logs "Calculating processed
/// install state..." and the time taken. An OEM install entry, or one of another type
/// than Product or Patch, refuses the whole state: an Error line and an empty pointer.
/// A null install state or model manager, a dependency cycle the resolution cannot
/// settle and duplicate revisions of one DU in the result are fatal assertions. A DU a
/// feature tree references that no folder of the state holds is left out after a Warn
/// line; with missingDUs given, each is also added there as "<reference> (install entry
/// <id>)".
boost::shared_ptr<IProcessedInstallState> GetProcessedInstallState(
    const boost::shared_ptr<IInstallState>& installState,
    const boost::shared_ptr<IInstallModelManager>& installModelManager, bool logDetails,
    std::vector<std::wstring>* missingDUs = nullptr);

/// The DU index and the revisions of the enabled install entries (already checked by the
/// caller). Empty, without the product DUs, when the feature trees reference no DU. The
/// DUs found missing are added to missingDUs when given (see GetProcessedInstallState).
std::pair<boost::shared_ptr<InstallModel::IDUIndex>, boost::shared_ptr<std::set<RevisionedID>>>
CollectInstallStateData(const boost::shared_ptr<std::vector<InstallEntry>>& installEntries,
                        const boost::shared_ptr<IInstallState>& installState,
                        const boost::shared_ptr<IInstallModelManager>& installModelManager, bool logDetails,
                        std::vector<std::wstring>* missingDUs = nullptr);

/// Sets how many handlings of working-set entries the resolution makes before it gives up
/// as on a cycle; 0 (the default) means 100 times the (reference context, revision) pairs
/// that the feature walk indexed, at least 10,000. Answers the previous setting. The
/// engine leaves it at 0; tests lower it to show the bound. Thread-safe.
std::size_t SetRevisionResolutionHandlingLimit(std::size_t limit);

/// The product DU of the entry: its installed revision (patches counted), its folder and
/// its product model. Each missing piece is logged at Error and ends the lookup with the
/// fields found so far.
ProductDUInfo LoadProductDUs(const InstallEntry& installEntry,
                             const boost::shared_ptr<IInstallState>& installState,
                             const boost::shared_ptr<IInstallModelManager>& installModelManager);

/// The install-entry pass over the enabled entries, in their order: every entry's product
/// DU entered as finalized (raised to a higher patch revision), the product and patch
/// entries whose feature trees are to be walked, the language packs of each core entry,
/// the highest localized DUs and the highest patch revisions. An entry without product
/// model is skipped (its errors are logged by LoadProductDUs).
InstallEntryData CollectInstallEntryData(const std::vector<InstallEntry>& installEntries,
                                         const boost::shared_ptr<IInstallState>& installState,
                                         const boost::shared_ptr<IInstallModelManager>& installModelManager);
