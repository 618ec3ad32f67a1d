// Running a DU root sequence for one phase of a transaction: forward, backward after
// a rollback request or a cancel, and again from a recorded position after an
// interruption; with what each element sees while it runs, and the log dump of a root
// sequence.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"
#include "PocoWrapper/Path.h"
#include "properties/IActionContext.h"
#include "setuplib/DUID.h"
#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/sequencing/IUserErrorHandler.h"
#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>
#include <vector>

class ExecutionStack;
class ICachedPropertyBankProvider;
class ILogger;
class IProgressMonitor;
class IPropertyBank;
class IPropertyProvider;
class IPropertyResolver;
class ISequenceExecutionTracker;
class IStringResolver;
class InstallData;
class SeedElementCoordinates;
struct EngineSpecialProperties;

namespace InstallModel
{
class IActionDeclaration;
class IActionRef;
class IDUIndex;
class IPropertyElement;
class IRootSequence;
} // namespace InstallModel

// A run walks the leaves of its root sequence in the order DUSequenceWalk.h gives.
//
// A run (ResumeSequenceInternal) is in one of two modes:
//
//     forward ──(an action answers Rollback, or the user cancels)──> rollback
//        │                                                              │
//   no leaf left: returns the chained banks            last element popped: returns null
//   of the elements on the stack                       (nothing on the stack: the empty chain)
//
// Forward, each leaf is pushed onto the execution stack with a new bank and run; its
// element stays on the stack when it is done. Backward, the top element is undone
// (actions through their rollback entry point) and popped. A run never returns from
// rollback to forward. Every element is reported to the tracker before and after it
// runs, and the switch to rollback when it is decided (the tracker's call order says
// how); while it runs, InstallData's overlay bank holds the stack's banks, and the
// overlay is cleared after the element however the step ends, an exception included.
//
// Everything here runs on the thread that calls it; nothing is locked. What an action
// executor throws is not caught: it leaves the run, whose last element stays started
// and not finished for the tracker, and RecoverResumeData rebuilds the state later.

namespace DUSequenceExecutor
{
/// What the transaction runner holds between the runs of one root sequence.
///
/// Between runs the stack holds one element per leaf that ran forward and was not
/// undone, oldest at the bottom, each with the bank of the values it set. The count
/// and the started flag are set once, when the data is made; a run changes neither.
struct ResumeData
{
    ResumeData(const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence_,
               const boost::shared_ptr<ExecutionStack>& executionStack_, int restoredActionCount_,
               bool started_)
        : rootSequence(rootSequence_), executionStack(executionStack_),
          restoredActionCount(restoredActionCount_), started(started_)
    {
    }

    boost::shared_ptr<InstallModel::IRootSequence> rootSequence;
    boost::shared_ptr<ExecutionStack> executionStack;
    /// The result actions RecoverResumeData put on the stack (before it omitted any);
    /// 0 from CreateResumeData. Not read by the executor.
    int restoredActionCount;
    /// True when the first element of the next run was reported as started before the
    /// interruption, so that its start is not reported twice.
    bool started;
};

/// What one run needs beside its resume data; made by ResumeSequence.
struct DUSequenceInfo
{
    DUSequenceInfo(const boost::shared_ptr<IPropertyBank>& basePropertyBank_,
                   const boost::shared_ptr<IPropertyResolver>& propertyResolver_,
                   const PocoWrapper::Path& invocationDataFolder_,
                   const boost::shared_ptr<InstallModel::IDUIndex>& duIndex_)
        : basePropertyBank(basePropertyBank_), propertyResolver(propertyResolver_),
          invocationDataFolder(invocationDataFolder_), duIndex(duIndex_)
    {
    }

    /// InstallData::GetPropBank taken when the run starts.
    boost::shared_ptr<IPropertyBank> basePropertyBank;
    boost::shared_ptr<IPropertyResolver> propertyResolver;
    /// Every element's "$action.invocationdata.dir" lies below it.
    PocoWrapper::Path invocationDataFolder;
    /// Gives "$du.dir".
    boost::shared_ptr<InstallModel::IDUIndex> duIndex;
};

/// The bank a property element writes into and an action reads and writes through:
/// the DU's special properties, then "$du$action" of the DU, then the execution view,
/// which is read first and takes every write.
class DUProductInfoSpecialPropertyBank final : public ReadOnlySpecialPropertyBank
{
  public:
    /// The lookup view answers the product-level id behind "$du$action".
    DUProductInfoSpecialPropertyBank(const RevisionedID& du,
                                     const boost::shared_ptr<IPropertyProvider>& lookup);

    /// "$du$action" (ASCII case ignored, the id kept as asked): the lookup view's value
    /// of "$du$" + the DU's resolved id + "$action", "" when nothing answers. Null for
    /// every other id.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// "$du$action" alone.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;

  private:
    RevisionedID m_du;
    boost::shared_ptr<IPropertyProvider> m_lookup;
};

/// The context of an action whose declaration declares outputs: an output reaches the
/// wrapped context under the property id its reference (or declaration) binds it to;
/// an output id the map does not hold logs "Action is trying to set an invalid output
/// id: " at Error level and is dropped. Every other operation, cancelling the run
/// included, is passed on to the wrapped context.
class ActionWithOutputContext final : public IActionContext,
                                      public IUserErrorHandler,
                                      public IRunCanceler,
                                      public IRegistryAccess,
                                      public IFileSystemAccess
{
  public:
    /// Neither may be null (assertions).
    ActionWithOutputContext(const boost::shared_ptr<IActionContext>& wrapped,
                            const boost::shared_ptr<ActionOutputMap>& outputMap);
    ~ActionWithOutputContext() = default;

    void Log(int level, const std::wstring& text) override;
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    bool IsCanceled() override;

    /// Passed on when the wrapped context handles errors; ignored otherwise.
    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;
    /// Passed on when the wrapped context can cancel; false otherwise.
    bool CancelRun() override;
    /// The process's registry store, as every engine context answers.
    boost::shared_ptr<Platform::IRegistryStore> GetRegistryStore() override;
    /// The process's file system, as every engine context answers.
    boost::shared_ptr<Platform::IFileSystem> GetFileSystem() override;

  private:
    boost::shared_ptr<IActionContext> m_wrapped;
    boost::shared_ptr<ActionOutputMap> m_outputMap;
};
} // namespace DUSequenceExecutor

// ---- Making and recovering the resume data of a root sequence

/// Fresh resume data: an empty stack, count 0, not started. A null root fails the
/// assertion "rootSequence.get() != NULL".
boost::shared_ptr<DUSequenceExecutor::ResumeData> CreateResumeData(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence);

/// Rebuilds the resume data of an interrupted phase from the last recorded element:
/// its position (ParseCoordinates of its resume-position text), the direction the
/// phase ran in, and whether that element was finished. The stack gets every leaf up
/// to and including the recorded one, each with the bank the provider kept for it in
/// this phase (isInstall), less the element that must run or be undone again.
///
/// Assumes the root sequence has the shape it had when the positions were recorded:
/// it must be rebuilt from the same DUs. A null root fails the assertion
/// "rootSeedElement.get() != NULL".
boost::shared_ptr<DUSequenceExecutor::ResumeData> RecoverResumeData(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence, bool isInstall, bool forward,
    bool done, const std::vector<int>& recordedPosition,
    const boost::shared_ptr<ICachedPropertyBankProvider>& cachedBanks);

// ---- Running

/// Runs the root sequence of the resume data forward or backward from where its stack
/// stands, then logs "Finished running script.". Returns the chained view of the banks
/// of the elements left on the stack when no leaf is left (also an empty chain for a
/// backward run with nothing to undo), and null when a backward run undid its last
/// element. Action failures (1) and unsupported types (3) do not stop a run; a
/// Rollback answer (2) or a cancel turns it backward. InstallData needs a special
/// property bank; the tracker and the monitor must not be null. What an executor
/// throws leaves the run, with the overlay cleared.
boost::shared_ptr<IPropertyBank> ResumeSequence(
    const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IPropertyResolver>& resolver,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<ISequenceExecutionTracker>& tracker,
    const boost::shared_ptr<IProgressMonitor>& progressMonitor);

/// ResumeSequence without the closing line, with the run's logger. Null resume data
/// fails the assertion "resumeData.get() != NULL".
boost::shared_ptr<IPropertyBank> ResumeSequenceInternal(
    const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward,
    const boost::shared_ptr<DUSequenceExecutor::DUSequenceInfo>& info,
    const boost::shared_ptr<InstallData>& installData, const boost::shared_ptr<ILogger>& logger,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<ISequenceExecutionTracker>& tracker,
    const boost::shared_ptr<IProgressMonitor>& progressMonitor);

// ---- The properties a root sequence refers to

/// Adds to the set the declared ids (ASCII lower-cased) of the properties that the
/// arguments of the root sequence's actions refer to, nested result sequences
/// included; a reference its DU cannot resolve is left out. A null list or element
/// fails the assertion "childElements.get() != NULL" or "seedElement.get() != NULL".
void CollectReferencedPropertyIds(std::set<std::wstring>& propertyIds,
                                  const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence,
                                  const boost::shared_ptr<IPropertyResolver>& resolver);

// ---- What an element sees while it runs

/// A new element bank (see DUProductInfoSpecialPropertyBank) over the execution view.
/// "$du.id" is the source DU's text, "$du.dir" its folder in the index ("" when the
/// index does not know it), "$du.actionsdir" the declaration's source folder joined
/// with "actions" and ending in the separator ("" without declaration or folder), and
/// "$action.invocationdata.dir" the folder joined with the position ("0-3-1") and
/// ending in the separator. The declaration is null for a property element.
boost::shared_ptr<IPropertyBank> CreateDUElementPropertyBank(
    const boost::shared_ptr<IPropertyBank>& executionView,
    const boost::shared_ptr<IPropertyProvider>& lookupView,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, const RevisionedID& sourceDU,
    const EngineSpecialProperties& engineSpecialProperties, const PocoWrapper::Path& invocationDataFolder,
    const boost::shared_ptr<SeedElementCoordinates>& coordinates,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration);

/// Sets the task and subtask names of the monitor for an action about to run. The task
/// name is the reference's action text, else the declaration's, each resolved through
/// the DU's action texts ("actions/strings/" below "$du.dir", or below the declaration's
/// folder) in the element bank's "SetupUILanguage"; else the run's UI text of "action."
/// + id, else of the id, else the id. The subtask name is the source DU's id for the
/// actions "InstallDUBundle" and "UninstallDUBundle", "" for every other.
void SetActionProgressTexts(const boost::shared_ptr<IProgressMonitor>& progressMonitor,
                            const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
                            const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration,
                            const boost::shared_ptr<IPropertyProvider>& elementBank,
                            const boost::shared_ptr<IStringResolver>& stringResolver);

// ---- The sequence dump

/// Logs the whole root sequence at Info level between "*** SEQUENCE DUMP ***" and
/// "*** END SEQUENCE DUMP ***", one line per element with its position.
void DumpSequence(const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence);

/// Logs one list of the dump, its elements numbered from firstIndex below the parent
/// position and indented two blanks per depth; recursive. A null list or element
/// fails the assertion "childElements.get() != NULL" or "seedElement.get() != NULL";
/// an element of another type logs "DumpSequenceChildren: Unhandled seed element
/// type." at Error level.
void DumpSequenceChildren(const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& childElements,
                          const std::wstring& parentPosition, int depth, int firstIndex);
