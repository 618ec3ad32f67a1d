// The DU index over maps ordered by the identifier order.
#pragma once

#include "model/IDUIndex.h"

#include <map>
#include <set>

namespace InstallModel
{
/// Created empty, filled once by its builder (AddDU, setDURootFolder), then only read.
/// No lock: like the rest of the model it is used by one thread at a time.
///
/// Invariants:
///   1. Every RevisionedID in a set of the by-resolved-id or by-reference map is a key
///      of the DU map.
///   2. A set exists only once something was added to it, so none is empty.
///   3. Root folders are independent of the DU map: a folder may be recorded for an
///      identifier that is not indexed, and an indexed DU may have no folder.
class DUMapIndex final : public IDUIndex
{
  public:
    typedef std::set<RevisionedID> RevisionedIDSet;

    DUMapIndex();
    ~DUMapIndex();

    bool hasDU(const RevisionedID& id) const override;
    boost::shared_ptr<IDeploymentUnit> getDUForObjectModel(
        const RefID& refId, ObjectModel::ObjectModel objectModel) const override;
    void getDUsForObjectModels(const RefID& refId,
                               boost::shared_ptr<IDeploymentUnit> (&dus)[3]) const override;
    boost::shared_ptr<IDeploymentUnit> getDU(const RevisionedID& id) const override;
    boost::shared_ptr<IDeploymentUnit> getDUForResolvedID(const ResolvedID& id) const override;
    std::wstring getDURootFolder(const RevisionedID& id) const override;
    bool isEmpty() const override;

    /// Indexes the DU under its own identifier, its ResolvedID and its RefID; a DU
    /// already indexed under the same identifier is replaced. A null DU, or one whose
    /// identifier has no core id, is a broken invariant (fatal assertion).
    void AddDU(const boost::shared_ptr<IDeploymentUnit>& du);
    /// Records or replaces the folder of that identifier.
    void setDURootFolder(const RevisionedID& id, const std::wstring& folder);

    /// Check of the numbered invariants; fails an assertion when one is broken. Debug
    /// builds check, after each AddDU, the two identifier sets it changed.
    void CheckInvariants() const;

  private:
    template <class Map> void CheckSets(const Map& map) const;
    void CheckSet(const RevisionedIDSet& set) const;

    std::map<RevisionedID, boost::shared_ptr<IDeploymentUnit>> m_dus;
    std::map<RevisionedID, std::wstring> m_rootFolders;
    std::map<ResolvedID, boost::shared_ptr<RevisionedIDSet>> m_byResolvedId;
    std::map<RefID, boost::shared_ptr<RevisionedIDSet>> m_byReference;
};
} // namespace InstallModel
