#include "velmora/transaction/detail/PruneDUVisitor.h"

#include "platform/InstallLog.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/StringUtils.h"

#include <vector>

PruneDUVisitor::PruneDUVisitor(const boost::shared_ptr<std::set<RevisionedID>>& neededDUs,
                               const std::set<RevisionedID>& keptDUs, const std::wstring& scratchFolder,
                               const std::wstring& taskName)
    : m_neededDUs(neededDUs), m_keptDUs(keptDUs), m_scratchFolder(scratchFolder), m_taskName(taskName)
{
}

// Durable steps (MoveFolderInto, setuplib/FolderRemoval.cpp): (1) rename the revision
// folder into the scratch folder, (2) delete it there. Before 1 the revision is whole in the
// cache; after 1 it has left the cache in one step, so no crash or failure ever leaves a
// partial revision in the cache. A crash or a failed deletion after 1 leaves the folder, or
// part of it, in the scratch folder only, which nothing reads and which goes with the
// install data. A failed rename leaves the revision whole where it was.
bool PruneDUVisitor::VisitRevisionFolder(const RevisionedID& revisionId,
                                         const PocoWrapper::File& revisionFolder,
                                         boost::shared_ptr<IProgressMonitor> monitor)
{
    const std::wstring path = revisionFolder.path();
    // The log names the revision folder as the walk made it, a folder text with its
    // trailing separator.
    const std::wstring shownPath = AddTrailingBackslash(path);
    if (m_neededDUs->count(revisionId) != 0 || m_keptDUs.count(revisionId) != 0)
    {
        InstallLog::Info(L"InstallCache: Skipped pruning du from the cache: " + shownPath);
        return true;
    }
    if (!m_named)
    {
        monitor->setTaskName(m_taskName);
        m_named = true;
    }
    monitor->setSubtaskName(revisionId.w_str());
    InstallLog::Debug(L"InstallCache: removing files from: " + shownPath);
    if (MoveFolderInto(path, m_scratchFolder))
    {
        InstallLog::Debug(L"InstallCache: done removing files.");
        return true;
    }
    InstallLog::Error(L"InstallCache: error removing files from cache: " + shownPath);
    return false;
}

bool PruneDUVisitor::FinishDUFolder(const ResolvedID&, const PocoWrapper::File& duFolder,
                                    boost::shared_ptr<IProgressMonitor>)
{
    // Only a DU folder whose revisions have all left goes. Removing every empty folder of
    // the tree would also take empty folders out of a kept revision, which must stay as it
    // was cached.
    std::vector<std::wstring> names;
    if (duFolder.list(names) && names.empty())
        RemoveFolderTree(duFolder.path());
    return true;
}
