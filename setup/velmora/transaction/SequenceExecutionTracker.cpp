#include "velmora/transaction/SequenceExecutionTracker.h"

#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/ManifestSavepoint.h"

namespace
{
const wchar_t* const RollbackDecidedRecord = L"RollbackDecided";
} // namespace

SequenceExecutionTracker::SequenceExecutionTracker(bool uninstallPhase,
                                                   const boost::shared_ptr<InstallManifest>& installManifest)
    : m_uninstallPhase(uninstallPhase), m_installManifest(installManifest)
{
    VELMORA_ASSERT(installManifest);
}

void SequenceExecutionTracker::ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                              bool forward)
{
    VELMORA_ASSERT_MSG(m_undonePosition.empty(), L"A step started while the rollback decided at " +
                                                     m_undonePosition +
                                                     L" waited for its element to finish.");
    m_installManifest->RegisterCurrentTransactionElement(FormatCoordinates(coordinates), !m_uninstallPhase,
                                                         forward);
}

void SequenceExecutionTracker::ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank)
{
    if (m_undonePosition.empty())
    {
        m_installManifest->CommitCurrentTransactionElement(propertyBank);
        return;
    }

    // The element that asked for the rollback finishes, and counts as undone, in one
    // record: before it the resumed run repeats the element (its row is not done), after
    // it the run goes on backward below it, neither running it again nor undoing it.
    const std::wstring position = m_undonePosition;
    ManifestSavepoint savepoint(RollbackDecidedRecord, m_installManifest->GetWorkingManifest(),
                                WorkingManifestFileName);
    m_installManifest->CommitCurrentTransactionElement(propertyBank);
    m_installManifest->RegisterCurrentTransactionElement(position, !m_uninstallPhase, false);
    m_installManifest->CommitCurrentTransactionElement(propertyBank);
    savepoint.Release();
    m_undonePosition.clear();
}

void SequenceExecutionTracker::RollbackDecided(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                               bool undone)
{
    const std::wstring position = FormatCoordinates(coordinates);
    VELMORA_ASSERT_MSG(m_undonePosition.empty(), L"The rollback was decided at " + position +
                                                     L" while the one decided at " + m_undonePosition +
                                                     L" waited for its element to finish.");
    if (undone)
    {
        m_undonePosition = position;
        return;
    }
    // A cancel after the element finished: its undo comes first and starts without a
    // report of its own, so this row is that start. Before this record the resumed run
    // goes on forward after the element; after it, it undoes the element first.
    ManifestSavepoint savepoint(RollbackDecidedRecord, m_installManifest->GetWorkingManifest(),
                                WorkingManifestFileName);
    m_installManifest->RegisterCurrentTransactionElement(position, !m_uninstallPhase, false);
    savepoint.Release();
}
