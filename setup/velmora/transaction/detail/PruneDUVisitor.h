// The walker that takes out of the DU cache every revision a target install state no
// longer needs. Private to the transaction layer.
#pragma once

#include "velmora/transaction/IDUVisitor.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

/// Moves each revision folder that is neither needed nor kept into the scratch folder,
/// where it is deleted, and removes each DU folder its revisions have all left. Ids
/// compare in the identifier order, so ids that differ only in ASCII letter case are one
/// DU. The monitor takes the task name before the first revision goes (a walk that
/// removes nothing names no task: the progress display says only what the run does).
/// Lives for one walk; the scratch folder text is the caller's and must outlive it.
class PruneDUVisitor final : public IDUVisitor
{
  public:
    PruneDUVisitor(const boost::shared_ptr<std::set<RevisionedID>>& neededDUs,
                   const std::set<RevisionedID>& keptDUs, const std::wstring& scratchFolder,
                   const std::wstring& taskName);

    /// True when the revision stays (needed or kept) or has left the cache; false after
    /// an Error line when it could not be moved (it then stays whole).
    bool VisitRevisionFolder(const RevisionedID& revisionId, const PocoWrapper::File& revisionFolder,
                             boost::shared_ptr<IProgressMonitor> monitor) override;
    /// Removes the DU folder when nothing is left in it; always true.
    bool FinishDUFolder(const ResolvedID& duId, const PocoWrapper::File& duFolder,
                        boost::shared_ptr<IProgressMonitor> monitor) override;

  private:
    boost::shared_ptr<std::set<RevisionedID>> m_neededDUs;
    std::set<RevisionedID> m_keptDUs;
    const std::wstring& m_scratchFolder;
    std::wstring m_taskName;
    bool m_named = false;
};
