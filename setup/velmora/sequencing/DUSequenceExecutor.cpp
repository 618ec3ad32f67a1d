/*
 * Runs the leaves of a root sequence one by one, forward to carry them out or backward to undo
 * them, and can take up a run that stopped earlier. The execution stack ties the steps together: a
 * forward step pushes its coordinates with a fresh property bank, a backward step runs the top
 * element and then pops it, so undo goes in reverse order. CreateResumeData or RecoverResumeData
 * prepares the stack, and ResumeSequenceInternal loops over the elements, telling the tracker
 * about starts, finishes and turns. Separate functions log a sequence and gather the property ids
 * its actions refer to.
 */
#include "velmora/sequencing/DUSequenceExecutor.h"

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/IResultAction.h"
#include "InstallModelImpl/IResultSequence.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "InstallModelImpl/SeedTypes.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/BasicPropertyBank.h"
#include "properties/BasicStringResolver.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/MapArgProvider.h"
#include "properties/Property.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "properties/StringLibraryFactories.h"
#include "setuplib/Assert.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/StringUtils.h"
#include "setuplib/SubProgressMonitor.h"
#include "velmora/sequencing/DUSequenceWalk.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/sequencing/ICachedPropertyBankProvider.h"
#include "velmora/sequencing/ISequenceExecutionTracker.h"
#include "velmora/sequencing/SequenceElementUtil.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/sequencing/detail/DUSequencePositions.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

using InstallModel::ElementListPtr;
using InstallModel::IDUSeedElement;
using InstallModel::ISeedElement;
using InstallModel::SeedElementType;

namespace
{
// Kept in lower case because DUProductInfoSpecialPropertyBank compares it with an id it has
// lower-cased; with a capital in it the comparison would never match.
const wchar_t* const DUActionId = L"$du$action";
// SetActionProgressTexts reads this id and the next one back from the element bank, so both must
// be spelled as the bank made by CreateDUElementPropertyBank knows them.
const wchar_t* const DUFolderId = L"$du.dir";
const wchar_t* const ActionsFolderId = L"$du.actionsdir";

using InstallModel::TextOrEmpty;
using SequencingDetail::EmptyCoordinates;
using SequencingDetail::IsEmpty;

/// Puts no overlay back on InstallData when a step ends, however it ends, so that
/// nothing reads an element's banks once the element is over.
class OverlayGuard
{
  public:
    OverlayGuard(InstallData& installData, const boost::shared_ptr<IPropertyBank>& overlay)
        : m_installData(installData)
    {
        // The overlay is in place from here on, so the guard must exist before anything reads the
        // element's properties through InstallData, and must live until the step is over.
        m_installData.SetOverlayPropBank(overlay);
    }
    ~OverlayGuard()
    {
        m_installData.SetOverlayPropBank(boost::shared_ptr<IPropertyBank>());
    }
    // A copy would clear the overlay when it was destroyed, while the step of the first guard
    // might still be running.
    OverlayGuard(const OverlayGuard&) = delete;
    OverlayGuard& operator=(const OverlayGuard&) = delete;

  private:
    // Held by reference: the InstallData must outlive the guard, whose destructor still calls it.
    InstallData& m_installData;
};

/// The text of an action through the DU's action texts in the language the element
/// bank names; "#" ids are looked up, "[" ids are not expanded.
std::wstring ResolveActionText(const std::wstring& text, const std::wstring& languageCode,
                               const std::wstring& folder)
{
    BasicStringResolver resolver(CreateActionStringLibrary(languageCode, folder));
    return resolver.resolve(text);
}

/// Everything one step of a run works with.
struct RunStep
{
    boost::shared_ptr<SeedElementCoordinates> coordinates;
    // False means undo: an action then runs in its Rollback mode and a property element is passed
    // over.
    bool forward;
    // The stack's values together with the run's base bank. It is asked for again at every step,
    // because the stack changes between steps.
    boost::shared_ptr<IPropertyBank> executionView;
    // This member and the ones after it refer to objects of the running loop's function and its
    // callers, so a step must not be kept beyond the loop turn that made it.
    const DUSequenceExecutor::DUSequenceInfo& info;
    InstallData& installData;
    const boost::shared_ptr<ILogger>& logger;
    const EngineSpecialProperties& engineSpecialProperties;
    const boost::shared_ptr<IProgressMonitor>& monitor;
};

/// Runs one result action in the step's mode and returns its result.
int RunResultAction(const RunStep& step, const boost::shared_ptr<InstallModel::IResultAction>& resultAction)
{
    const boost::shared_ptr<InstallModel::IActionRef> reference = resultAction->GetReference();
    const boost::shared_ptr<InstallModel::IActionDeclaration> declaration = resultAction->GetDeclaration();
    // The DU that refers to the action gives the scope for the log, the context and the element
    // bank; the declaration contributes its folder, texts and output data.
    const boost::shared_ptr<RevisionedID> sourceDU = reference->GetSourceDU();
    const std::wstring scope = sourceDU->w_str();
    const std::wstring actionId = TextOrEmpty(reference->GetId());
    const EntryPointType mode = step.forward ? EntryPointType::Execute : EntryPointType::Rollback;

    const boost::shared_ptr<ActionArgumentMap> arguments = BuildActionArguments(reference, declaration);
    // The bank is built for this one run of the action, since its DU values, invocation folder and
    // actions folder depend on the element's position and declaration.
    const boost::shared_ptr<IPropertyBank> elementBank = CreateDUElementPropertyBank(
        step.executionView, step.installData.GetChainedPropBankWithSpecialProperties(), step.info.duIndex,
        *sourceDU, step.engineSpecialProperties, step.info.invocationDataFolder, step.coordinates,
        declaration);
    LogActionRun(actionId, scope, arguments, step.coordinates, elementBank, step.info.propertyResolver,
                 step.installData.GetPropertyAttributeProvider(), step.logger);

    const boost::shared_ptr<IArgProvider> argProvider =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(*arguments), ContextType::ActionContext);
    const boost::shared_ptr<DefaultActionContext> context = CreateDefaultActionContext(
        elementBank, argProvider, step.logger, step.info.propertyResolver, scope, step.monitor);

    // The declaration decides whether outputs are mapped. Outputs named by the reference alone do
    // not switch the mapping on; they only lead to the error logged below.
    bool mapsOutputs = HasOutputData(declaration);
    if (!mapsOutputs && reference->GetOutputs())
    {
        // A seed fault, found while a transaction runs: ending the process here would
        // leave the transaction half done, so the action runs with the plain context,
        // which writes what it sets as properties of the same names.
        InstallLog::Error(L"Action " + actionId + L" in DU id " + scope +
                          L" maps outputs, but its declaration declares none; the outputs are not mapped.");
    }

    // Done before the action runs, so that the monitor shows this action's texts while it is at
    // work.
    SetActionProgressTexts(step.monitor, reference, declaration, elementBank,
                           step.installData.GetStringResolver());

    int result;
    if (mapsOutputs)
        result = ExecuteAction(declaration, mode,
                               boost::make_shared<DUSequenceExecutor::ActionWithOutputContext>(
                                   context, BuildActionOutputs(reference, declaration)));
    else
        result = ExecuteAction(declaration, mode, context);
    // Undo takes back the unit that the forward run added: three actions run and one of them
    // undone leave 3 - 1 = 2. The monitor's total comes from CountResultActions, so other element
    // types must not report units here.
    step.monitor->worked(step.forward ? 1 : -1);
    return result;
}

/// Runs the element at the step's position. Answers true when the run must turn
/// backward.
bool RunElement(const RunStep& step)
{
    const boost::shared_ptr<ISeedElement> element = step.coordinates->GetCurrentElement();
    // Property elements and result actions are the types that do work. The others are logged and
    // answered with false, so the loop carries on with the next element and a transaction is not
    // broken off halfway.
    switch (element->GetType())
    {
    case SeedElementType::ActionRef: {
        const auto reference = boost::dynamic_pointer_cast<InstallModel::IActionRef>(element);
        InstallLog::Error(L"Unhandled ActionRef " + TextOrEmpty(reference->GetId()) + L" in DU id " +
                          reference->GetSourceDU()->w_str());
        return false;
    }
    case SeedElementType::PropertyElement: {
        // Nothing has to run to undo a property element: the loop pops its stack entry after this
        // step, and the element's bank goes with it.
        if (!step.forward)
            return false;
        const auto property = boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(element);
        // A property element has no action declaration, so an empty pointer is passed and the bank
        // gets an empty actions folder.
        const boost::shared_ptr<IPropertyBank> elementBank = CreateDUElementPropertyBank(
            step.executionView, step.installData.GetChainedPropBankWithSpecialProperties(), step.info.duIndex,
            *property->GetSourceDU(), step.engineSpecialProperties, step.info.invocationDataFolder,
            step.coordinates, boost::shared_ptr<InstallModel::IActionDeclaration>());
        ApplyPropertyElement(property, elementBank, step.info.propertyResolver);
        return false;
    }
    case SeedElementType::RootSequence:
        InstallLog::Error(L"Unhandled RootSequence.");
        return false;
    case SeedElementType::SequenceDeclaration:
        InstallLog::Error(
            L"Unhandled SequenceDeclaration with id: " +
            TextOrEmpty(boost::dynamic_pointer_cast<InstallModel::ISequenceDeclaration>(element)->GetId()));
        return false;
    case SeedElementType::SequenceRef:
        InstallLog::Error(
            L"Unhandled SequenceRef with ref id: " +
            TextOrEmpty(boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(element)->GetRefId()));
        return false;
    case SeedElementType::ResultAction: {
        const int result =
            RunResultAction(step, boost::dynamic_pointer_cast<InstallModel::IResultAction>(element));
        // Only a forward action can turn the run. The same answer from an action that is being
        // undone changes nothing, and the loop goes on to the next entry of the stack.
        if (step.forward && result == ActionResult::Rollback)
        {
            InstallLog::Info(L"Action returned rollback.  Entering rollback mode.");
            // The loop asks isCanceled only while it goes forward, so from here on a cancel
            // request would have no effect.
            step.monitor->enableCancel(false);
            return true;
        }
        if (result == ActionResult::UnsupportedType)
            InstallLog::Error(L"Action crashed or returned ActionResult::UnsupportedType.");
        return false;
    }
    case SeedElementType::ResultSequence:
        InstallLog::Error(
            L"Unhandled ResultSequence with id: " +
            TextOrEmpty(boost::dynamic_pointer_cast<InstallModel::IResultSequence>(element)->GetId()));
        return false;
    default:
        InstallLog::Error(L"ResumeSequenceInternal: Unexpected seed element type. Type is not recognized.");
        return false;
    }
}

// Walks the list depth first and adds to propertyIds, which is never cleared, so the nested calls
// gather into one set. Only result actions contribute ids; a property element in the list is
// passed over.
void CollectListPropertyIds(std::set<std::wstring>& propertyIds,
                            const ElementListPtr<IDUSeedElement>& childElements,
                            const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(childElements.get() != NULL);
    for (const boost::shared_ptr<IDUSeedElement>& seedElement : *childElements)
    {
        VELMORA_ASSERT(seedElement.get() != NULL);
        if (seedElement->GetType() == SeedElementType::ResultAction)
        {
            const boost::shared_ptr<InstallModel::IActionRef> reference =
                boost::dynamic_pointer_cast<InstallModel::IResultAction>(seedElement)->GetReference();
            const std::wstring scope = reference->GetSourceDU()->w_str();
            // Ids are looked up in the scope of the DU that refers to the action, so the same id
            // used by actions of two DUs may lead to different declared ids.
            const boost::shared_ptr<PropertyIdSet> referenced = CollectActionArgumentPropertyIds(reference);
            for (const std::wstring& id : *referenced)
            {
                // An empty answer means that no declaration was found for the id in this scope,
                // and the id is left out. The rest are lower-cased before insertion, so declared
                // ids "Foo" and "FOO" give the single entry "foo".
                const std::wstring declared = resolver->GetDeclaredId(id, scope);
                if (!declared.empty())
                    propertyIds.insert(ToLowerAscii(declared));
            }
        }
        else if (seedElement->GetType() == SeedElementType::ResultSequence)
        {
            CollectListPropertyIds(
                propertyIds,
                boost::dynamic_pointer_cast<InstallModel::IResultSequence>(seedElement)->GetChildElements(),
                resolver);
        }
    }
}
} // namespace

namespace DUSequenceExecutor
{
// ---- The element bank and the contexts

DUProductInfoSpecialPropertyBank::DUProductInfoSpecialPropertyBank(
    const RevisionedID& du, const boost::shared_ptr<IPropertyProvider>& lookup)
    : ReadOnlySpecialPropertyBank(L"DUProductInfoSpecialPropertyBank"), m_du(du), m_lookup(lookup)
{
    VELMORA_ASSERT(m_lookup);
}

boost::shared_ptr<Property> DUProductInfoSpecialPropertyBank::getProperty(const std::wstring& id)
{
    // The id is matched without regard to ASCII case; for any other id the empty pointer says that
    // this bank has no answer.
    if (ToLowerAscii(id) != DUActionId)
        return boost::shared_ptr<Property>();
    // Turns the general id into the one for this DU. The ResolvedID carries no revision, so for a
    // DU "core-1.0-neutral-64,2" the look-up id is "$du$core-1.0-neutral-64$action". The answer
    // goes back under the id that was asked for, not under this longer one.
    const std::wstring lookupId = L"$du$" + m_du.GetResolvedID().w_str() + L"$action";
    return AnswerProperty(id, m_lookup->getValue(lookupId));
}

boost::shared_ptr<std::vector<std::wstring>> DUProductInfoSpecialPropertyBank::getPropertyIds()
{
    // The arguments are a count and a value: a list holding the one id that getProperty answers.
    return boost::make_shared<std::vector<std::wstring>>(1, DUActionId);
}

ActionWithOutputContext::ActionWithOutputContext(const boost::shared_ptr<IActionContext>& wrapped,
                                                 const boost::shared_ptr<ActionOutputMap>& outputMap)
    : m_wrapped(wrapped), m_outputMap(outputMap)
{
    // The other methods use both pointers without checking them again, so neither may be null.
    VELMORA_ASSERT(m_wrapped);
    VELMORA_ASSERT(m_outputMap);
}

void ActionWithOutputContext::Log(int level, const std::wstring& text)
{
    m_wrapped->Log(level, text);
}

boost::shared_ptr<std::wstring> ActionWithOutputContext::GetArgument(const std::wstring& name)
{
    return m_wrapped->GetArgument(name);
}

void ActionWithOutputContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    // The one call that does not go straight through: the output map comes into play here, and the
    // value is then set on the wrapped context.
    SetMappedOutput(*m_wrapped, m_outputMap, id, value);
}

void ActionWithOutputContext::Reserved(const boost::shared_ptr<void>& argument)
{
    m_wrapped->Reserved(argument);
}

bool ActionWithOutputContext::IsCanceled()
{
    return m_wrapped->IsCanceled();
}

void ActionWithOutputContext::HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags)
{
    // Error handling is an optional interface of the wrapped context, so it is asked for by cast.
    // When the wrapped context does not offer it, the error is dropped here without a trace.
    if (IUserErrorHandler* handler = dynamic_cast<IUserErrorHandler*>(m_wrapped.get()))
        handler->HandleError(code, value, flags);
}

bool ActionWithOutputContext::CancelRun()
{
    IRunCanceler* canceler = dynamic_cast<IRunCanceler*>(m_wrapped.get());
    // False is also the answer when the wrapped context cannot cancel runs at all.
    return canceler != nullptr && canceler->CancelRun();
}

boost::shared_ptr<Platform::IRegistryStore> ActionWithOutputContext::GetRegistryStore()
{
    // Taken from the platform directly, as is the file system below, and not through the wrapped
    // context; a wrapped context with a store of its own would not be consulted.
    return Platform::GetRegistryStore();
}

boost::shared_ptr<Platform::IFileSystem> ActionWithOutputContext::GetFileSystem()
{
    return Platform::GetFileSystem();
}
} // namespace DUSequenceExecutor

boost::shared_ptr<IPropertyBank> CreateDUElementPropertyBank(
    const boost::shared_ptr<IPropertyBank>& executionView,
    const boost::shared_ptr<IPropertyProvider>& lookupView,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, const RevisionedID& sourceDU,
    const EngineSpecialProperties& engineSpecialProperties, const PocoWrapper::Path& invocationDataFolder,
    const boost::shared_ptr<SeedElementCoordinates>& coordinates,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration)
{
    VELMORA_ASSERT(executionView);
    VELMORA_ASSERT(duIndex);
    // Stays empty when there is no declaration or the declaration has no source folder.
    // SetActionProgressTexts tests for that before it takes the parent folder.
    std::wstring actionsFolder;
    if (actionDeclaration)
    {
        if (const InstallModel::WStringPtr sourceFolder = actionDeclaration->GetSourceFolder())
            actionsFolder = AddTrailingBackslash(JoinPath(*sourceFolder, L"actions"));
    }
    const std::wstring duFolder = duIndex->getDURootFolder(sourceDU);
    // The element's coordinates are part of the path, so elements at different positions of one
    // sequence get different invocation folders under the same data folder.
    const std::wstring invocationFolder =
        AddTrailingBackslash(JoinPath(invocationDataFolder.toString(), FormatCoordinates(coordinates)));

    const boost::shared_ptr<IPropertyBank> duSpecialBank = CreateDUSpecialPropertyBank(
        DUSpecialProperties(sourceDU.w_str(), duFolder, invocationFolder, actionsFolder),
        engineSpecialProperties);
    // Looks the DU's action up in lookupView, a separate view from the executionView that ends the
    // chain below.
    const boost::shared_ptr<IPropertyBank> duInfoBank =
        boost::make_shared<DUSequenceExecutor::DUProductInfoSpecialPropertyBank>(sourceDU, lookupView);
    // The order of the vector is the order of the chain: the two banks specific to this DU come
    // ahead of the general execution view.
    return CreateChainedPropertyBank(
        std::vector<boost::shared_ptr<IPropertyBank>>{duSpecialBank, duInfoBank, executionView});
}

void SetActionProgressTexts(const boost::shared_ptr<IProgressMonitor>& progressMonitor,
                            const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
                            const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration,
                            const boost::shared_ptr<IPropertyProvider>& elementBank,
                            const boost::shared_ptr<IStringResolver>& stringResolver)
{
    VELMORA_ASSERT(progressMonitor);
    VELMORA_ASSERT(actionRef);
    VELMORA_ASSERT(actionDeclaration);
    VELMORA_ASSERT(elementBank);
    const std::wstring actionId = TextOrEmpty(actionRef->GetId());
    // The language is read from the element bank at each call, so the text follows the value that
    // holds when this action starts.
    const std::wstring languageCode = elementBank->getValue(GetSetupUILanguageId());
    // The text is chosen in three steps: the reference's own text, looked up in the folder of the
    // DU; then the declaration's text, looked up in the declaration's folder; and last a
    // translation of "action." and the action id. The folder has to change with the text, because
    // each text's ids belong to the action texts beside it.
    if (const InstallModel::WStringPtr text = actionRef->GetActionText())
    {
        progressMonitor->setTaskName(
            ResolveActionText(*text, languageCode, elementBank->getValue(DUFolderId)));
    }
    else if (const InstallModel::WStringPtr declaredText = actionDeclaration->GetActionText())
    {
        // The declaration's own folder: the parent of its actions folder.
        const std::wstring actionsFolder = elementBank->getValue(ActionsFolderId);
        const std::wstring folder =
            actionsFolder.empty() ? std::wstring() : PocoWrapper::Path(actionsFolder).parent().toString();
        progressMonitor->setTaskName(ResolveActionText(*declaredText, languageCode, folder));
    }
    else
    {
        progressMonitor->setTaskName(TranslateId(stringResolver, L"action.", actionId));
    }
    const bool isBundleAction = actionId == L"InstallDUBundle" || actionId == L"UninstallDUBundle";
    // Set for other actions too, to an empty text, so that the DU id shown for a bundle action
    // does not stay on display during the next action.
    progressMonitor->setSubtaskName(isBundleAction ? actionRef->GetSourceDU()->w_str() : std::wstring());
}

// ---- The properties a root sequence refers to

void CollectReferencedPropertyIds(std::set<std::wstring>& propertyIds,
                                  const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence,
                                  const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(rootSequence);
    VELMORA_ASSERT(resolver);
    CollectListPropertyIds(propertyIds, rootSequence->GetChildElements(), resolver);
}

// ---- Resume data

boost::shared_ptr<DUSequenceExecutor::ResumeData> CreateResumeData(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence)
{
    VELMORA_ASSERT(rootSequence.get() != NULL);
    // An empty stack with started false makes a forward run begin at the first leaf and report its
    // start to the tracker.
    return boost::make_shared<DUSequenceExecutor::ResumeData>(rootSequence,
                                                              boost::make_shared<ExecutionStack>(), 0, false);
}

boost::shared_ptr<DUSequenceExecutor::ResumeData> RecoverResumeData(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence, bool isInstall, bool forward,
    bool done, const std::vector<int>& recordedPosition,
    const boost::shared_ptr<ICachedPropertyBankProvider>& cachedBanks)
{
    VELMORA_ASSERT_AS(rootSequence.get() != NULL, "rootSeedElement.get() != NULL", L"");
    VELMORA_ASSERT(cachedBanks);

    // Forward, an element that had not finished runs again; backward, one that had
    // finished its undo is not undone twice. A forward record of the root alone means
    // no element had started.
    const bool onlyRootRecorded = recordedPosition.size() == 1;
    // How many entries to take off again once the stack is rebuilt. Say the record names <0, 2>.
    // Forward and unfinished, it is popped, leaving <0, 1> on top, and the run goes on with <0,
    // 2>. Forward and finished, it stays and the run goes on after it. Backward and unfinished, it
    // stays and is undone first. Backward and finished, it is popped and <0, 1> is undone next.
    int elementsToOmit = 0;
    if (forward && onlyRootRecorded)
        elementsToOmit = 0;
    else if ((forward && !done) || (!forward && done))
        elementsToOmit = 1;

    const boost::shared_ptr<ExecutionStack> stack = boost::make_shared<ExecutionStack>();
    int restoredActionCount = 0;
    // Rebuilds the stack in the order in which a forward run pushes, so that the last leaf reached
    // ends on top.
    for (boost::shared_ptr<SeedElementCoordinates> position = DUSequenceWalk::GetFirstLeaf(rootSequence);
         !IsEmpty(position); position = DUSequenceWalk::GetNextLeaf(position))
    {
        // Stops at the first leaf beyond the recorded position. With an empty record nothing stops
        // the walk, and every leaf of the sequence is put on the stack.
        if (!recordedPosition.empty() && DUSequenceWalk::IsCoordinateAfter(position, recordedPosition))
            break;
        if (position->GetCurrentElement()->GetType() == SeedElementType::ResultAction)
            ++restoredActionCount;
        // The formatted coordinates and the install flag are the key to the bank cached for this
        // element, so their format has to agree with the one under which the banks were stored.
        stack->Push(position, cachedBanks->GetCachedPropertyBank(FormatCoordinates(position), isInstall));
    }

    for (int i = 0; i < elementsToOmit; ++i)
    {
        if (stack->IsEmpty())
        {
            InstallLog::Error(
                L"RecoverResumeData() was called with nElementsToOmit > (executionStack size).");
            InstallLog::Error(L"  This should never happen?!");
            break;
        }
        stack->Pop();
    }

    // True when the element to run next had its start recorded already, so ResumeSequenceInternal
    // does not report it again. A finished element leaves it false, because the next one has not
    // started.
    bool started = false;
    if (!done)
        started = forward ? !onlyRootRecorded : !recordedPosition.empty();
    return boost::make_shared<DUSequenceExecutor::ResumeData>(rootSequence, stack, restoredActionCount,
                                                              started);
}

// ---- Running

boost::shared_ptr<IPropertyBank> ResumeSequence(
    const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IPropertyResolver>& resolver,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<ISequenceExecutionTracker>& tracker,
    const boost::shared_ptr<IProgressMonitor>& progressMonitor)
{
    VELMORA_ASSERT(installData);
    const boost::shared_ptr<DUSequenceExecutor::DUSequenceInfo> info =
        boost::make_shared<DUSequenceExecutor::DUSequenceInfo>(installData->GetPropBank(), resolver,
                                                               invocationDataFolder, duIndex);
    // The bank passes through unchanged. It may be null after a rollback, and the line below is
    // logged in that case too.
    const boost::shared_ptr<IPropertyBank> result = ResumeSequenceInternal(
        resumeData, forward, info, installData, InstallLogLogger::GetInstallLogLogger(),
        engineSpecialProperties, tracker, progressMonitor);
    InstallLog::Info(L"Finished running script.");
    return result;
}

boost::shared_ptr<IPropertyBank> ResumeSequenceInternal(
    const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward,
    const boost::shared_ptr<DUSequenceExecutor::DUSequenceInfo>& info,
    const boost::shared_ptr<InstallData>& installData, const boost::shared_ptr<ILogger>& logger,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<ISequenceExecutionTracker>& tracker,
    const boost::shared_ptr<IProgressMonitor>& progressMonitor)
{
    // The checks on resumeData and its stack come before the first use of what they hold: the loop
    // below works on this very stack, so the caller's resume data changes as the run goes on.
    VELMORA_ASSERT(resumeData.get() != NULL);
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence = resumeData->rootSequence;
    VELMORA_ASSERT(rootSequence.get() != NULL);
    VELMORA_ASSERT(resumeData->executionStack);
    VELMORA_ASSERT(info);
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT(logger);
    VELMORA_ASSERT(tracker);
    ExecutionStack& stack = *resumeData->executionStack;

    // The top element has run: forward goes on after it, backward undoes it first.
    boost::shared_ptr<SeedElementCoordinates> position;
    // With an empty stack a forward run begins at the first leaf, while a backward run has nothing
    // to undo: it gets empty coordinates and skips the loop.
    if (!stack.IsEmpty())
    {
        position = stack.Top().coordinates;
        if (forward)
            position = DUSequenceWalk::GetNextLeaf(position);
    }
    else
    {
        position = forward ? DUSequenceWalk::GetFirstLeaf(rootSequence) : EmptyCoordinates();
    }

    // One unit for each result action of the whole sequence, matching the units that
    // RunResultAction adds and takes back.
    const boost::shared_ptr<IProgressMonitor> monitor =
        CreateSubProgressMonitor(progressMonitor, L"", DUSequenceWalk::CountResultActions(rootSequence));

    const boost::shared_ptr<IPropertyAttributeProvider> attributes =
        installData->GetPropertyAttributeProvider();
    InstallLog::Info(L"Executing sequence.");
    InstallLog::Info(L"Base property bank:");
    DumpPropertyBank(info->basePropertyBank, attributes);
    InstallLog::Info(L"Recovered delta:");
    DumpPropertyBank(stack.GetPropertyBank(), attributes);

    // False for the first step only when its start is on record already; after one skipped report
    // the loop sets it back to true.
    bool reportStart = !resumeData->started;
    bool rollbackMode = !forward;
    while (!IsEmpty(position))
    {
        // Pushed before the element runs, so that its bank is on top when the step's views of the
        // stack are made. A backward step finds its entry on the stack already.
        if (!rollbackMode)
            stack.Push(position, boost::make_shared<BasicPropertyBank>());
        const std::wstring positionText = JoinCoordinateIndices(position, L", ");
        InstallLog::Info(L"Processing coordinate: <" + positionText + L">");
        if (reportStart)
            tracker->ElementStarted(position, !rollbackMode);
        else
            reportStart = true;

        bool turnsBackward = false;
        {
            // The braces end the step and its overlay before the tracker and the stack are touched
            // below.
            const RunStep step{position,
                               !rollbackMode,
                               stack.GetPropertyBank(info->basePropertyBank),
                               *info,
                               *installData,
                               logger,
                               engineSpecialProperties,
                               monitor};
            // The overlay is made from the stack alone, whereas the step's execution view includes
            // the base bank as well.
            OverlayGuard overlay(*installData, stack.GetPropertyBank());
            turnsBackward = RunElement(step);
        }
        if (turnsBackward)
        {
            // The element that asked for the rollback is popped below without its undo.
            // The tracker records the switch with the element's finish, so that a resumed
            // run neither runs it forward again nor undoes it.
            rollbackMode = true;
            // The true flag marks an element that turned the run by its own result; the cancel
            // branch below passes false, since there the element still has to be undone.
            tracker->RollbackDecided(position, true);
        }

        // Fetched before the pop below, which would remove the entry. The finish is reported for
        // backward steps as well as forward ones.
        const boost::shared_ptr<IPropertyBank> elementBank = stack.Top().propertyBank;
        InstallLog::Debug(L"Properties of the element at <" + positionText + L">:");
        DumpPropertyBank(elementBank, attributes);
        tracker->ElementFinished(elementBank);

        if (rollbackMode)
        {
            stack.Pop();
            // Null tells the caller that the run was undone to the bottom of the stack; a run that
            // gets to its end forward returns the stack's bank instead.
            if (stack.IsEmpty())
                return boost::shared_ptr<IPropertyBank>();
            position = stack.Top().coordinates;
        }
        else if (monitor->isCanceled())
        {
            // The element just run stays on top, so it is the first one undone.
            InstallLog::Info(L"ResumeSequenceInternal: Cancel button pressed. Entering rollback mode.");
            monitor->enableCancel(false);
            // The position is left as it is, so the next turn runs the same element backward
            // without pushing it again. This holds after the last leaf too: a cancel noticed there
            // still undoes the whole run.
            rollbackMode = true;
            // The decision is recorded as the start of the element's undo, before anything
            // else runs; that start is not reported a second time.
            tracker->RollbackDecided(position, false);
            reportStart = false;
        }
        else
        {
            position = DUSequenceWalk::GetNextLeaf(position);
        }
    }

    monitor->setSubtaskName(L"");
    monitor->completeTask();
    return stack.GetPropertyBank();
}

// ---- The sequence dump

void DumpSequence(const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence)
{
    VELMORA_ASSERT(rootSequence);
    InstallLog::Info(L"*** SEQUENCE DUMP ***");
    InstallLog::Info(L"RootSequence <0>");
    // The root is always logged as 0, and its children are numbered from 0 beneath it, so the
    // first of them reads <0, 0>.
    DumpSequenceChildren(rootSequence->GetChildElements(), L"0", 1, 0);
    InstallLog::Info(L"*** END SEQUENCE DUMP ***");
}

void DumpSequenceChildren(const ElementListPtr<IDUSeedElement>& childElements,
                          const std::wstring& parentPosition, int depth, int firstIndex)
{
    VELMORA_ASSERT(childElements.get() != NULL);
    std::wstring indent;
    for (int i = 0; i < depth; ++i)
        indent += L"  ";
    for (std::size_t i = 0; i < childElements->size(); ++i)
    {
        const boost::shared_ptr<IDUSeedElement>& seedElement = (*childElements)[i];
        VELMORA_ASSERT(seedElement.get() != NULL);
        // firstIndex moves the numbering on, so that the separate lists of one sequence share a
        // single run of indices.
        const std::wstring position =
            parentPosition + L", " + PocoWrapper::NumberFormatter::format(static_cast<int>(i) + firstIndex);
        const std::wstring suffix = L" <" + position + L">";
        switch (seedElement->GetType())
        {
        case SeedElementType::PropertyElement: {
            const auto property = boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(seedElement);
            InstallLog::Info(indent + L"SetProperty.  Id: " + TextOrEmpty(property->GetId()) + L"   Value: " +
                             TextOrEmpty(property->GetValue()) + suffix);
            break;
        }
        case SeedElementType::ResultAction: {
            const boost::shared_ptr<InstallModel::IActionRef> reference =
                boost::dynamic_pointer_cast<InstallModel::IResultAction>(seedElement)->GetReference();
            InstallLog::Info(indent + L"ResultAction.  Id: " + TextOrEmpty(reference->GetId()) + L" (" +
                             reference->GetSourceDU()->w_str() + L")" + suffix);
            for (const boost::shared_ptr<InstallModel::IArgData>& argument : *reference->GetArgs())
                InstallLog::Info(indent + L"  Name: " + TextOrEmpty(argument->GetName()) + L"  Value: " +
                                 TextOrEmpty(argument->GetValue()));
            break;
        }
        // Logs the elements before the sequence first, then its own line, then its own elements
        // one level deeper and the elements after it at its own level. All three lists count on
        // from each other: with 2 before and 3 own elements, the indices are 0 to 1, 2 to 4, and
        // from 5 for those after.
        case SeedElementType::ResultSequence: {
            const auto sequence = boost::dynamic_pointer_cast<InstallModel::IResultSequence>(seedElement);
            const ElementListPtr<IDUSeedElement> before = sequence->GetBeforeElements();
            const ElementListPtr<IDUSeedElement> own = sequence->GetOwnElements();
            DumpSequenceChildren(before, position, depth, 0);
            InstallLog::Info(indent + L"ResultSequence.  Id: " + TextOrEmpty(sequence->GetId()) + suffix);
            const int beforeCount = before ? static_cast<int>(before->size()) : 0;
            DumpSequenceChildren(own, position, depth + 1, beforeCount);
            DumpSequenceChildren(sequence->GetAfterElements(), position, depth,
                                 beforeCount + (own ? static_cast<int>(own->size()) : 0));
            break;
        }
        default:
            // The dump only describes the sequence, so an unknown type is logged and the remaining
            // elements are still listed.
            InstallLog::Error(L"DumpSequenceChildren: Unhandled seed element type.");
            break;
        }
    }
}
