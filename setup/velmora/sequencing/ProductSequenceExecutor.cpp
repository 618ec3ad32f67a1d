/*
 * Walks a product sequence tree in order, running actions, applying property elements, choosing
 * one sequence of a branch and showing dialogs. An element handled going forward gets its own
 * property bank on an execution stack; its writes land there, and reads fall through to earlier
 * elements and the base bank. A dialog's answer sets the direction: forward the walk looks for the
 * next element, while back or cancel pops the stack and re-enters the element below, which undoes
 * properties and rolls actions back. A list parallel to the stack remembers dialog names and the
 * feature state before each element. The result is the combined bank of the stack and the ids the
 * dialogs wrote.
 */
#include "velmora/sequencing/ProductSequenceExecutor.h"

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IBranch.h"
#include "InstallModelImpl/IDialogRef.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DialogStringResolver.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/MapArgProvider.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/InstallerLanguage.h"
#include "velmora/sequencing/IUILayer.h"
#include "velmora/sequencing/ProductConditions.h"
#include "velmora/sequencing/ProductContext.h"
#include "velmora/sequencing/ProductSequenceContexts.h"
#include "velmora/sequencing/SequenceElementUtil.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/states/FeatureUtil.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <map>
#include <set>

using InstallModel::ElementListPtr;
using InstallModel::ISeedElement;
using InstallModel::SeedElementType;

namespace ProductSequenceExecutor
{
namespace
{
/// The product property "features" as a qualified id.
const wchar_t* const FeaturesPropertyId = L"_$features";
// Read when a dialog is skipped: names the folder in which its declaration is looked for.
const wchar_t* const DialogFileFolderId = L"$dialog.file.dir";

/// The direction of a run through the sequence: on, back to the dialog shown before, or
/// out when the user cancelled.
enum class Direction : int
{
    // A pass that starts in this direction pushes a new stack entry for its element.
    Forward = 0,
    // Re-enters elements already on the stack. Actions run their rollback, and a dialog is shown
    // again and may turn the run forward.
    Back = 1,
    // Like Back, but dialogs are passed over, so nothing can turn the run forward again before the
    // stack is empty.
    Cancel = 2
};

using InstallModel::TextOrEmpty;

// Size 0 is the walk's mark for "no further element" and ends the loop in Run.
bool IsEmpty(const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    return coordinates->Size() == 0;
}

// An empty object and not a null pointer, because callers ask it for its Size unchecked. Null has
// a meaning of its own in StepBack: a cancel that is complete.
boost::shared_ptr<SeedElementCoordinates> EmptyCoordinates()
{
    return boost::make_shared<SeedElementCoordinates>();
}

bool IsProductSequence(const boost::shared_ptr<ISeedElement>& element)
{
    return element->GetType() == SeedElementType::ProductSequence;
}

/// The next element to act on after the current one, in the walk's order; empty
/// coordinates at the end of the tree. A branch is finished as a whole once its chosen
/// sequence is: its other sequences are alternatives, not successors.
boost::shared_ptr<SeedElementCoordinates> GetNextActionableSequenceElement(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    boost::shared_ptr<SeedElementCoordinates> current = coordinates;
    // True after HandleBranch chose a sequence: the walk goes down into it first. A sequence with
    // nothing to act on falls through to the climb below, as if it were already finished.
    if (IsProductSequence(current->GetCurrentElement()))
    {
        const boost::shared_ptr<SeedElementCoordinates> first = GetFirstActionableSequenceElement(current);
        if (!IsEmpty(first))
            return first;
    }
    // Looks through the later siblings of the current position and, when there are none, climbs
    // one level. Example: after 0-1-0-3, the last element of sequence 0-1-0 in branch 0-1, the
    // climb reaches 0-1-0, then the branch 0-1, and the search goes on at 0-2.
    for (;;)
    {
        const boost::shared_ptr<SeedElementCoordinates> parent = current->GetParent();
        // The current position has no parent element left, so the whole tree has been walked.
        if (IsEmpty(parent))
            return parent;
        const boost::shared_ptr<ISeedElement> parentElement = parent->GetCurrentElement();
        // Moves up to the branch without looking at the siblings. Searching them would run a
        // second alternative after the chosen one.
        if (IsProductSequence(current->GetCurrentElement()) &&
            parentElement->GetType() == SeedElementType::Branch)
        {
            current = parent;
            continue;
        }
        if (!IsProductSequence(parentElement))
        {
            InstallLog::Error(
                L"GetNextActionableSequenceElement: expecting productSequence element as parent.");
            // Run takes this as the end of the tree and leaves its loop.
            return EmptyCoordinates();
        }
        const ElementListPtr<ISeedElement> siblings =
            boost::dynamic_pointer_cast<InstallModel::IProductSequence>(parentElement)->GetChildElements();
        // Starts one past the current element's own index: from 0-2 the first candidate is 0-3.
        for (std::size_t i = current->IndexAt(current->Size() - 1) + 1; i < siblings->size(); ++i)
        {
            const boost::shared_ptr<ISeedElement>& sibling = (*siblings)[i];
            const boost::shared_ptr<SeedElementCoordinates> next =
                parent->GetChild(static_cast<unsigned>(i), sibling);
            // Anything but a sequence is acted on itself, a branch included. A nested sequence
            // stands for its first actionable element, and one without any is passed over.
            if (!IsProductSequence(sibling))
                return next;
            const boost::shared_ptr<SeedElementCoordinates> first = GetFirstActionableSequenceElement(next);
            if (!IsEmpty(first))
                return first;
        }
        current = parent;
    }
}

/// For one element: InstallData's overlay holds the given banks, and the overlay found
/// is put back when the element is done, however it ends. A prerequisite run inside a
/// dialog's element thus gives the dialog its overlay back.
class OverlayRestorer
{
  public:
    // The old overlay is read in the initialiser list, before the body replaces it. Swapping the
    // two would save the new overlay and lose the one to put back.
    OverlayRestorer(InstallData& installData, const boost::shared_ptr<IPropertyBank>& overlay)
        : m_installData(installData), m_saved(installData.GetOverlayPropBank())
    {
        m_installData.SetOverlayPropBank(overlay);
    }
    // Runs on a normal end of the scope, on the early return of a cancelled run and when an
    // exception passes through.
    ~OverlayRestorer()
    {
        m_installData.SetOverlayPropBank(m_saved);
    }
    // Not copyable: a copy would put the old overlay back a second time, possibly while another
    // element's overlay is in place.
    OverlayRestorer(const OverlayRestorer&) = delete;
    OverlayRestorer& operator=(const OverlayRestorer&) = delete;

  private:
    // A reference, so the InstallData object must outlive the restorer.
    InstallData& m_installData;
    boost::shared_ptr<IPropertyBank> m_saved;
};

/// One call of ExecuteRootProductSequence: its inputs and the state of its loop.
///
/// Invariants (CheckInvariants, after every pass in debug builds):
///   1. The property-info list has one entry per element on the execution stack.
///   2. Each entry's bank is the bank of the stack element at the same position.
class ProductSequenceRun
{
  public:
    // The initialiser list already dereferences installData, so ExecuteRootProductSequence asserts
    // it before it constructs the run.
    ProductSequenceRun(const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
                       const boost::shared_ptr<IUILayer>& uiLayer,
                       const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
                       const PocoWrapper::Path& invocationDataFolder,
                       const boost::shared_ptr<IFeatureInfo>& featureTree,
                       const boost::shared_ptr<IPropertyAttributeProvider>& attributes,
                       const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarations,
                       const boost::shared_ptr<InstallData>& installData,
                       ObjectModel::ObjectModel objectModel,
                       const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster, bool showDialogs,
                       bool trackFeatures)
        : m_productSequence(productSequence), m_uiLayer(uiLayer), m_dialogDeclarations(dialogDeclarations),
          m_invocationDataFolder(invocationDataFolder), m_featureTree(featureTree), m_attributes(attributes),
          m_actionDeclarations(actionDeclarations), m_installData(installData), m_objectModel(objectModel),
          m_diskCoster(diskCoster), m_showDialogs(showDialogs), m_trackFeatures(trackFeatures),
          m_resolver(installData->GetPropertyResolver()), m_logger(InstallLogLogger::GetInstallLogLogger())
    {
        VELMORA_ASSERT(m_resolver);
    }

    /// The loop, between the UI layer's Begin and End.
    ProductSequenceResult Run(const boost::shared_ptr<IPropertyBank>& basePropertyBank);

    // Called through a macro in Run; the attribute prevents an unused-function warning in builds
    // where that macro does not make the call.
    [[maybe_unused]] void CheckInvariants() const;

  private:
    /// Handles the element by its type; answers the position the walk goes on from
    /// (the chosen sequence of a branch, else the element itself).
    boost::shared_ptr<SeedElementCoordinates> HandleElement(
        const boost::shared_ptr<SeedElementCoordinates>& current,
        const boost::shared_ptr<IPropertyBank>& view);
    void HandleActionRef(const boost::shared_ptr<InstallModel::IActionRef>& reference,
                         const boost::shared_ptr<SeedElementCoordinates>& current,
                         const boost::shared_ptr<IPropertyBank>& view);
    boost::shared_ptr<SeedElementCoordinates> HandleBranch(
        const boost::shared_ptr<InstallModel::IBranch>& branch,
        const boost::shared_ptr<SeedElementCoordinates>& current,
        const boost::shared_ptr<IPropertyBank>& view);
    void HandleDialogRef(const boost::shared_ptr<InstallModel::IDialogRef>& reference,
                         const boost::shared_ptr<SeedElementCoordinates>& current,
                         const boost::shared_ptr<IPropertyBank>& view);
    void HandleDialogRef2(const boost::shared_ptr<InstallModel::IDialogRef2>& reference,
                          const boost::shared_ptr<SeedElementCoordinates>& current,
                          const boost::shared_ptr<IPropertyBank>& view);
    /// Copies what a dialog that is not shown would have written from the run's bank.
    void CopySkippedDialogProperties(const std::wstring& dialogId,
                                     const boost::shared_ptr<IPropertyBank>& view);
    /// The product context of an action or dialog over the view.
    boost::shared_ptr<IProductContext> MakeContext(const boost::shared_ptr<IPropertyBank>& view,
                                                   const boost::shared_ptr<IArgProvider>& argProvider,
                                                   const std::wstring& dialogName);
    /// Renames the top entry of the property-info list to the dialog's id.
    void MarkTopAsDialog(const std::wstring& dialogId);
    /// After an element going forward: the feature list, and the saved states.
    void TrackFeatureChanges(const boost::shared_ptr<IPropertyBank>& view);
    /// After an element going back or cancelling: pops it and answers where to go on;
    /// null when a cancel emptied the stack.
    boost::shared_ptr<SeedElementCoordinates> StepBack();

    // Kept beyond the start of the run because StepBack needs the root again when the sequence
    // starts over.
    boost::shared_ptr<InstallModel::IProductSequence> m_productSequence;
    boost::shared_ptr<IUILayer> m_uiLayer;
    boost::shared_ptr<DialogDeclarationMap> m_dialogDeclarations;
    PocoWrapper::Path m_invocationDataFolder;
    boost::shared_ptr<IFeatureInfo> m_featureTree;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
    boost::shared_ptr<IActionDeclarationProvider> m_actionDeclarations;
    boost::shared_ptr<InstallData> m_installData;
    ObjectModel::ObjectModel m_objectModel;
    boost::shared_ptr<DiskCoster::DiskCoster> m_diskCoster;
    // When false, dialogs are replaced by copying their properties. As dialogs alone turn the
    // direction, such a run goes forward to the end.
    bool m_showDialogs;
    // When false, the features property stays as Run first set it, and going back leaves the
    // feature tree alone.
    bool m_trackFeatures;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    boost::shared_ptr<ILogger> m_logger;

    /// The base bank under the run's own bank; every element reads it last.
    boost::shared_ptr<IPropertyBank> m_base;
    // Changed by the dialog handlers, and by StepBack when the sequence starts over. It carries
    // over from one pass to the next.
    Direction m_direction = Direction::Forward;
    // The elements handled and not undone, in the order they were handled, each with the bank its
    // writes go to.
    ExecutionStack m_stack;
    // Pushed and popped together with m_stack. An entry's name stays empty unless its element is a
    // dialog, and that name decides whether its ids are reported.
    DialogPropertyInfoList m_propertyInfoList;
    // The feature list last recorded, against which TrackFeatureChanges decides whether to write
    // the features property.
    std::wstring m_featureList;
    // The feature tree's state last recorded as text. New entries save it, and StepBack restores
    // from what they saved.
    std::wstring m_featureText;
    /// Made at the first action or dialog, then shared by the rest of the run.
    boost::shared_ptr<DialogStringResolver> m_dialogStringResolver;
};

ProductSequenceResult ProductSequenceRun::Run(const boost::shared_ptr<IPropertyBank>& basePropertyBank)
{
    // Both strings are the baseline for TrackFeatureChanges, so they are taken before any element
    // can touch the tree.
    m_featureList = GetFeatureListString(m_featureTree, false, false);
    m_featureText = FeatureTreeToString(m_featureTree);
    m_base = CreateChainedPropertyBank(basePropertyBank, boost::make_shared<BasicPropertyBank>());
    // Set before the root condition is evaluated, so that condition can already test the selected
    // features.
    m_base->setValue(FeaturesPropertyId, m_featureList);

    const boost::shared_ptr<InstallModel::ICondition> condition = m_productSequence->GetCondition();
    // A sequence whose condition fails handles no element, and answers with an empty bank and an
    // empty id list. That differs from a cancelled run, which answers with a default-constructed
    // result.
    if (condition && !EvaluateCondition(condition, m_base, m_resolver))
        return ProductSequenceResult{boost::make_shared<BasicPropertyBank>(),
                                     boost::make_shared<PropertyStack>()};

    const boost::shared_ptr<SeedElementCoordinates> rootCoordinates =
        boost::make_shared<SeedElementCoordinates>(boost::shared_ptr<ISeedElement>(m_productSequence));
    boost::shared_ptr<SeedElementCoordinates> current = GetFirstActionableSequenceElement(rootCoordinates);
    while (!IsEmpty(current))
    {
        if (m_direction == Direction::Forward)
        {
            // Going back or cancelling re-enters an element already on the stack.
            const boost::shared_ptr<IPropertyBank> elementBank = boost::make_shared<BasicPropertyBank>();
            // Stack and list get the same bank object, not two copies, so what the element writes
            // shows through both. CheckInvariants compares exactly this.
            m_stack.Push(current, elementBank);
            // The feature text saved here is the one from before the element runs, which is the
            // state to return to when the element is undone.
            m_propertyInfoList.push_back(
                boost::make_shared<DialogPropertyInfoElement>(std::wstring(), elementBank, m_featureText));
        }
        InstallLog::Info(L"Processing coordinate: " + FormatCoordinatesText(current));

        // Built anew on every pass because the invocation data folder depends on the element's
        // position. A re-entered element gets the same folder as on its first pass, so a rollback
        // can find what its action left there.
        const boost::shared_ptr<IPropertyBank> contextBank = CreateChainedPropertyBank(
            ProductSequenceContexts::CreateInvocationDataProvider(m_invocationDataFolder, current), m_base);
        const boost::shared_ptr<IPropertyBank> view = m_stack.GetPropertyBank(contextBank);
        {
            // Covers the direction handling below as well as the element itself. It is bound to
            // the inner scope, so the previous overlay is back before the next pass installs its
            // own.
            const OverlayRestorer overlay(*m_installData, m_stack.GetPropertyBank());
            // A dialog may change m_direction in here, so the test below sees the direction after
            // the element. A dialog re-entered going back and answered with Next sends the walk
            // forward from its own position, without a second push.
            current = HandleElement(current, view);

            InstallLog::Debug(
                "ExecuteRootProductSequence: properties written by this product sequence element:");
            // Has to come before StepBack, which pops this very entry.
            DumpPropertyBank(m_stack.Top().propertyBank, m_attributes);

            if (m_direction == Direction::Forward)
            {
                // When a branch chose a sequence, current is now that sequence, and the search
                // goes down into it.
                current = GetNextActionableSequenceElement(current);
                // The view still writes to the bank of the element just handled; the next
                // element's bank is pushed in the next pass.
                if (m_trackFeatures)
                    TrackFeatureChanges(view);
            }
            else
            {
                current = StepBack();
                // A completed cancel leaves here, without a bank or id list from the stack.
                if (!current)
                    return ProductSequenceResult();
            }
        }
        VELMORA_CHECK_INVARIANTS(*this);
    }
    // No context bank is passed this time: the caller gets the banks of the elements and not the
    // base bank or the invocation folder.
    return ProductSequenceResult{m_stack.GetPropertyBank(), CollectWrittenPropertyIds(m_propertyInfoList)};
}

boost::shared_ptr<SeedElementCoordinates> ProductSequenceRun::HandleElement(
    const boost::shared_ptr<SeedElementCoordinates>& current, const boost::shared_ptr<IPropertyBank>& view)
{
    const boost::shared_ptr<ISeedElement> element = current->GetCurrentElement();
    switch (element->GetType())
    {
    // Runs in all three directions; HandleActionRef picks the entry point, Execute going forward
    // and Rollback going back or cancelling.
    case SeedElementType::ActionRef:
        HandleActionRef(boost::dynamic_pointer_cast<InstallModel::IActionRef>(element), current, view);
        break;
    case SeedElementType::PropertyElement:
        // Going back, popping the element's bank undoes it.
        if (m_direction == Direction::Forward)
            ApplyPropertyElement(boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(element), view,
                                 m_resolver);
        break;
    case SeedElementType::Branch:
        // Going back there is nothing to choose. The stack entry was pushed with the branch's own
        // position, so stepping back meets the branch once and not the chosen sequence. If the
        // walk comes forward again, the branch is evaluated afresh with the properties of that
        // moment.
        if (m_direction == Direction::Forward)
            return HandleBranch(boost::dynamic_pointer_cast<InstallModel::IBranch>(element), current, view);
        break;
    case SeedElementType::DialogRef:
        // Going back the dialog is shown again, so the user can change the answers. A cancel
        // passes over it, and StepBack drops its bank.
        if (m_direction != Direction::Cancel)
            HandleDialogRef(boost::dynamic_pointer_cast<InstallModel::IDialogRef>(element), current, view);
        break;
    case SeedElementType::DialogRef2:
        if (m_direction != Direction::Cancel)
            HandleDialogRef2(boost::dynamic_pointer_cast<InstallModel::IDialogRef2>(element), current, view);
        break;
    default:
        // The element keeps its stack entry and the walk goes on past it in the current direction.
        InstallLog::Error("ExecuteRootProductSequence: Unexpected element type.");
        break;
    }
    return current;
}

void ProductSequenceRun::HandleActionRef(const boost::shared_ptr<InstallModel::IActionRef>& reference,
                                         const boost::shared_ptr<SeedElementCoordinates>& current,
                                         const boost::shared_ptr<IPropertyBank>& view)
{
    const std::wstring actionId = TextOrEmpty(reference->GetId());
    const boost::shared_ptr<InstallModel::IActionDeclaration> declaration =
        m_actionDeclarations->GetActionDeclaration(actionId, m_objectModel);
    // The element counts as handled: its entry stays on the stack, and the walk goes on in the
    // direction it had. Going back, the same lookup is made again.
    if (!declaration)
    {
        InstallLog::Error(L"No actionDeclaration for: " + actionId);
        return;
    }

    const bool mapsOutputs = HasOutputData(declaration);
    if (!mapsOutputs && reference->GetOutputs())
    {
        // A seed fault the product sequence check does not look for. The user is in
        // the middle of the sequence, so the action runs with the plain context, which
        // writes what it sets as properties of the same names.
        InstallLog::Error(L"Action " + actionId +
                          L" maps outputs, but its declaration declares none; the outputs are not mapped.");
    }

    const boost::shared_ptr<ActionArgumentMap> arguments = BuildActionArguments(reference, declaration);
    LogActionRun(actionId, PropertyUtil::ProductScope, arguments, current, view, m_resolver, m_attributes,
                 m_logger);
    // The action reads its arguments from this map, which joins what the reference and the
    // declaration supply.
    const boost::shared_ptr<IArgProvider> argProvider =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(*arguments), ContextType::ProductContext);
    // An action belongs to no dialog, hence the empty dialog name. Its outputs go to the bank of
    // its own stack entry; what a rollback sets is therefore gone once StepBack pops that entry.
    boost::shared_ptr<IProductContext> context = MakeContext(view, argProvider, std::wstring());
    if (mapsOutputs)
        context = boost::make_shared<ProductSequenceContexts::ProductWithOutputContext>(
            context, BuildActionOutputs(reference, declaration));

    // The result is not looked at: a failed product-level action neither stops the
    // sequence nor turns it back.
    ExecuteAction(declaration,
                  m_direction == Direction::Forward ? EntryPointType::Execute : EntryPointType::Rollback,
                  context);
}

// The first sequence that applies wins, and later ones are not evaluated. With a false condition
// at index 0, a true one at 1 and none at 2, a branch at 0-1 answers 0-1-1.
boost::shared_ptr<SeedElementCoordinates> ProductSequenceRun::HandleBranch(
    const boost::shared_ptr<InstallModel::IBranch>& branch,
    const boost::shared_ptr<SeedElementCoordinates>& current, const boost::shared_ptr<IPropertyBank>& view)
{
    const ElementListPtr<InstallModel::IProductSequence> sequences = branch->GetChildElements();
    for (std::size_t i = 0; i < sequences->size(); ++i)
    {
        const boost::shared_ptr<InstallModel::IProductSequence>& sequence = (*sequences)[i];
        const boost::shared_ptr<InstallModel::ICondition> condition = sequence->GetCondition();
        // A sequence without a condition applies unconditionally, so it acts as the "else" and
        // hides those after it. The null test must come first, since it keeps EvaluateCondition
        // from being given a null condition.
        if (!condition || EvaluateCondition(condition, view, m_resolver))
            return current->GetChild(static_cast<unsigned>(i), sequence);
    }
    // No sequence applies: the branch's own position is returned, and the walk goes on with the
    // element after the branch.
    return current;
}

void ProductSequenceRun::HandleDialogRef(const boost::shared_ptr<InstallModel::IDialogRef>& reference,
                                         const boost::shared_ptr<SeedElementCoordinates>& current,
                                         const boost::shared_ptr<IPropertyBank>& view)
{
    const std::wstring dialogId = TextOrEmpty(reference->GetId());
    if (!m_showDialogs)
    {
        CopySkippedDialogProperties(dialogId, view);
    }
    else
    {
        // The dialog is given no arguments here, and it gets a UI context under its own id, where
        // HandleDialogRef2 uses a product context and an empty name.
        const boost::shared_ptr<IArgProvider> argProvider =
            CreateSequenceExecutorArgProvider(CreateMapArgProvider(), ContextType::UIContext);
        const boost::shared_ptr<IProductContext> context = MakeContext(view, argProvider, dialogId);
        InstallLog::Info(L"Showing dialog: " + dialogId + L" " + FormatCoordinatesText(current));
        // The last argument tells the UI layer that the dialog is reached from behind. On such a
        // return the element's bank is the one from the first showing, so earlier writes are still
        // in it.
        const NavigationResult result =
            m_uiLayer->ShowDialog(context, reference, m_direction == Direction::Back);
        switch (result.navigation)
        {
        // Also turns a run that was going back forward again.
        case Navigation::Next:
            m_direction = Direction::Forward;
            break;
        // Undoes this dialog's own entry too: StepBack pops it and goes on with the element below,
        // rolling back actions until an earlier dialog is reached.
        case Navigation::Back:
            m_direction = Direction::Back;
            break;
        case Navigation::Cancel:
            InstallLog::Info("User Cancelled.  Rolling back all actions.");
            m_direction = Direction::Cancel;
            break;
        // An answer outside the three known ones is logged and counts as Next, so the sequence
        // does not stop in the middle.
        default:
            InstallLog::Error("Unknown UI result.  Continuing in forward direction.");
            m_direction = Direction::Forward;
            break;
        }
    }
    // Done for a skipped dialog too, so the properties copied for it are reported as written by a
    // dialog.
    MarkTopAsDialog(dialogId);
}

void ProductSequenceRun::HandleDialogRef2(const boost::shared_ptr<InstallModel::IDialogRef2>& reference,
                                          const boost::shared_ptr<SeedElementCoordinates>& current,
                                          const boost::shared_ptr<IPropertyBank>& view)
{
    const std::wstring dialogId = TextOrEmpty(reference->GetId());
    if (m_showDialogs)
    {
        // The dialog reads its reference's arguments itself, through the UI layer.
        const boost::shared_ptr<IArgProvider> argProvider =
            CreateSequenceExecutorArgProvider(CreateMapArgProvider(), ContextType::ProductContext);
        const boost::shared_ptr<IProductContext> context = MakeContext(view, argProvider, std::wstring());
        InstallLog::Info(L"Showing dialog: " + dialogId + L" " + FormatCoordinatesText(current));
        const NavigationResult result =
            m_uiLayer->ShowDialog(context, reference, m_direction == Direction::Back);
        // Unlike HandleDialogRef, this has no case for an unknown answer: whatever is neither Back
        // nor Cancel goes forward.
        if (result.navigation == Navigation::Back)
        {
            m_direction = Direction::Back;
        }
        else if (result.navigation == Navigation::Cancel)
        {
            m_direction = Direction::Cancel;
        }
        else
        {
            m_direction = Direction::Forward;
            // A dialog without outputs is no error; it is noted in the log and the walk goes on.
            if (!result.dialogOutputs)
            {
                InstallLog::Info("The UILayer did not return any user input");
            }
            else
            {
                // Outputs are stored when going forward; on Back or Cancel they are not looked at.
                // The named pointer also keeps the list alive: before C++23, a temporary pointer
                // dereferenced in the loop header would be released before the first pass.
                const boost::shared_ptr<std::vector<std::wstring>> ids =
                    result.dialogOutputs->getPropertyIds();
                for (const std::wstring& id : *ids)
                    context->SetOutput(id, result.dialogOutputs->getValue(id));
            }
        }
    }
    MarkTopAsDialog(dialogId);
}

void ProductSequenceRun::CopySkippedDialogProperties(const std::wstring& dialogId,
                                                     const boost::shared_ptr<IPropertyBank>& view)
{
    // The folder is a special property, which only the bank with special properties
    // shows.
    const std::wstring dialogFolder =
        m_installData->GetPropBankWithSpecialProperties()->getValue(DialogFileFolderId);
    // A set, so an id that is collected twice is copied once.
    std::set<std::wstring> propertyIds;
    CollectDialogPropertyIds(dialogId, m_dialogDeclarations, dialogFolder, propertyIds);
    const boost::shared_ptr<IPropertyBank> runBank = m_installData->GetPropBank();
    for (const std::wstring& id : propertyIds)
    {
        // A declaration's property without an id names no property.
        if (id.empty())
            continue;
        // The declaration's id is qualified at product scope before the lookup, while the error
        // below logs it as the declaration has it.
        const std::wstring qualified = m_resolver->ResolveId(id, PropertyUtil::ProductScope);
        const boost::shared_ptr<Property> property = runBank->getProperty(qualified);
        if (!property)
        {
            InstallLog::Error(L"Skipped dialog does not have write property in property bank.  Id: " +
                              dialogId + L".  Property id: " + id);
            // One missing property does not stop the others from being copied.
            continue;
        }
        // Hands over the property object and not just its value. It lands in this element's bank,
        // where CollectWrittenPropertyIds finds it under the dialog's name.
        view->setProperty(property);
    }
}

boost::shared_ptr<IProductContext> ProductSequenceRun::MakeContext(
    const boost::shared_ptr<IPropertyBank>& view, const boost::shared_ptr<IArgProvider>& argProvider,
    const std::wstring& dialogName)
{
    // Waits for the first action or dialog because the resolver needs a view to be built on.
    if (!m_dialogStringResolver)
        m_dialogStringResolver = boost::make_shared<DialogStringResolver>(
            view, m_resolver, GetDefaultInstallerLanguage(m_installData->GetEngineFolder()));
    // Needed on each call, as the resolver is shared by the run: without it an element would
    // resolve strings with the dialog name and view of an earlier one.
    m_dialogStringResolver->SetDialog(dialogName, view);
    return boost::make_shared<ProductContext>(m_featureTree, view, argProvider, m_logger, m_resolver,
                                              m_dialogStringResolver, m_diskCoster);
}

// Replaces the last entry by a copy that differs in its name. Bank and feature text are carried
// over, so both invariants hold and StepBack still finds the old state. The list cannot be empty
// here, since Run has pushed the element or is re-entering one still on the stack.
void ProductSequenceRun::MarkTopAsDialog(const std::wstring& dialogId)
{
    const boost::shared_ptr<DialogPropertyInfoElement> entry = PopBack(m_propertyInfoList);
    m_propertyInfoList.push_back(boost::make_shared<DialogPropertyInfoElement>(dialogId, entry->propertyBank,
                                                                               entry->featureTreeState));
}

void ProductSequenceRun::TrackFeatureChanges(const boost::shared_ptr<IPropertyBank>& view)
{
    // Built with the same flags as in Run; other flags could make the strings differ without a
    // change of selection.
    const std::wstring featureList = GetFeatureListString(m_featureTree, false, false);
    if (featureList != m_featureList)
    {
        // Lands in the bank of the element just handled, so a dialog that changed the
        // selection lists the features among what it wrote.
        view->setValue(FeaturesPropertyId, featureList);
        m_featureList = featureList;
    }
    const std::wstring featureText = FeatureTreeToString(m_featureTree);
    if (featureText != m_featureText)
    {
        // The next element pushed saves this new text as its starting state.
        m_featureText = featureText;
        InstallLog::Info(L"Feature state had been changed");
    }
}

boost::shared_ptr<SeedElementCoordinates> ProductSequenceRun::StepBack()
{
    // Both pops belong together: the list must stay as long as the stack.
    m_stack.Pop();
    const boost::shared_ptr<DialogPropertyInfoElement> entry = PopBack(m_propertyInfoList);
    // Example: a dialog is pushed with state T0 and changes it to T1, and the next element saves
    // T1. Undoing that element finds T1 equal to T1 and restores nothing, so the dialog reappears
    // with its selection. Undoing the dialog then finds T0 against T1 and puts the tree back.
    if (m_trackFeatures && entry->featureTreeState != m_featureText)
    {
        RestoreFeatureTreeInstallingState(m_featureTree, entry->featureTreeState);
        m_featureText = entry->featureTreeState;
    }
    // The entry now on top is the element handled before; Run re-enters it without pushing it
    // again.
    if (!m_stack.IsEmpty())
        return m_stack.Top().coordinates;
    if (m_direction == Direction::Cancel)
        return boost::shared_ptr<SeedElementCoordinates>();
    // Back from the first dialog: the sequence starts over.
    InstallLog::Error("Empty execution stack encountered while stepping backwards.");
    // Must change here, because Run pushes an entry only when going forward, and with an empty
    // stack the first element would have no bank to write to. The root condition is not evaluated
    // again, as the run is already inside its loop.
    m_direction = Direction::Forward;
    return GetFirstActionableSequenceElement(
        boost::make_shared<SeedElementCoordinates>(boost::shared_ptr<ISeedElement>(m_productSequence)));
}

void ProductSequenceRun::CheckInvariants() const
{
    const ExecutionStack::ElementList& elements = m_stack.Elements();
    // Comes before the loop, which indexes the list up to the size of the stack.
    VELMORA_ASSERT_MSG(m_propertyInfoList.size() == elements.size(),
                       L"The property-info list is out of step with the execution stack.");
    // Compares pointers: two banks with equal contents would still break the rule.
    for (std::size_t i = 0; i < elements.size(); ++i)
        VELMORA_ASSERT_MSG(m_propertyInfoList[i]->propertyBank == elements[i]->propertyBank,
                           L"A property-info entry holds another bank than its stack element.");
}

/// Runs the body between the UI layer's Begin and End. End is called however the body
/// is left; when both throw, the body's exception is the one that leaves.
template <class Body> ProductSequenceResult BetweenBeginAndEnd(IUILayer& uiLayer, Body body)
{
    // Outside the try block: if Begin throws, End is not called.
    uiLayer.Begin();
    ProductSequenceResult result;
    try
    {
        result = body();
    }
    catch (...)
    {
        // An exception from End is caught and logged here, so that it cannot take the place of the
        // one that left the body.
        try
        {
            uiLayer.End();
        }
        catch (...)
        {
            InstallLog::Error(
                L"The UI layer failed to end after the product sequence was left by an exception.");
        }
        // Stands after the inner handler on purpose: here it rethrows the body's exception,
        // whereas inside that handler it would rethrow the one from End.
        throw;
    }
    // Outside the try block, so a failure of End after a normal run reaches the caller, and End is
    // not called a second time.
    uiLayer.End();
    return result;
}
} // namespace

// ---- The walk

boost::shared_ptr<SeedElementCoordinates> GetFirstActionableSequenceElement(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    VELMORA_ASSERT(coordinates);
    const boost::shared_ptr<ISeedElement> currentElement = coordinates->GetCurrentElement();
    VELMORA_ASSERT(currentElement);
    VELMORA_ASSERT_AS(currentElement->GetType() == SeedElementType::ProductSequence,
                      "currentElement->GetType () == SeedElementType::ProductSequence", L"");
    // The assertion on the type above is what entitles the cast result to be used without a null
    // test.
    const ElementListPtr<ISeedElement> children =
        boost::dynamic_pointer_cast<InstallModel::IProductSequence>(currentElement)->GetChildElements();
    // Depth first, in child order. For a root at 0 whose child 0 is an empty sequence and whose
    // child 1 is a sequence holding an action, the answer is 0-1-0. Conditions play no part here;
    // Run reads the root's, and HandleBranch those of a branch's sequences.
    for (std::size_t i = 0; i < children->size(); ++i)
    {
        const boost::shared_ptr<ISeedElement>& child = (*children)[i];
        const boost::shared_ptr<SeedElementCoordinates> childCoordinates =
            coordinates->GetChild(static_cast<unsigned>(i), child);
        if (!IsProductSequence(child))
            return childCoordinates;
        const boost::shared_ptr<SeedElementCoordinates> first =
            GetFirstActionableSequenceElement(childCoordinates);
        if (!IsEmpty(first))
            return first;
    }
    // Nothing to act on in this whole subtree; callers move on to the next sibling or end the
    // walk.
    return EmptyCoordinates();
}

// ---- Running

ProductSequenceResult ExecuteProductSequence(
    const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
    const boost::shared_ptr<IUILayer>& uiLayer,
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<IFeatureInfo>& featureTree,
    const boost::shared_ptr<IPropertyAttributeProvider>& propertyAttributeProvider,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel,
    const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster, bool showDialogs, bool trackFeatures)
{
    VELMORA_ASSERT(installData);
    // The base bank is the one with special properties, so elements can read those as well. The
    // two functions take their parameters in different orders, the two providers among them, so
    // match them by name when changing either list.
    return ExecuteRootProductSequence(productSequence, uiLayer, dialogDeclarations, invocationDataFolder,
                                      featureTree, installData->GetPropBankWithSpecialProperties(),
                                      propertyAttributeProvider, actionDeclarationProvider, installData,
                                      objectModel, diskCoster, showDialogs, trackFeatures);
}

ProductSequenceResult ExecuteRootProductSequence(
    const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
    const boost::shared_ptr<IUILayer>& uiLayer,
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<IFeatureInfo>& featureTree,
    const boost::shared_ptr<IPropertyBank>& basePropertyBank,
    const boost::shared_ptr<IPropertyAttributeProvider>& propertyAttributeProvider,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel,
    const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster, bool showDialogs, bool trackFeatures)
{
    VELMORA_ASSERT(productSequence);
    VELMORA_ASSERT(uiLayer);
    VELMORA_ASSERT(featureTree);
    VELMORA_ASSERT(basePropertyBank);
    VELMORA_ASSERT(actionDeclarationProvider);
    VELMORA_ASSERT(installData);
    ProductSequenceRun run(productSequence, uiLayer, dialogDeclarations, invocationDataFolder, featureTree,
                           propertyAttributeProvider, actionDeclarationProvider, installData, objectModel,
                           diskCoster, showDialogs, trackFeatures);
    // The run is constructed before Begin, so its constructor's assertion comes before the UI
    // layer is started. Capturing by reference works because the body is called before this
    // function returns.
    return BetweenBeginAndEnd(*uiLayer, [&] { return run.Run(basePropertyBank); });
}

boost::shared_ptr<PropertyStack> CollectWrittenPropertyIds(const DialogPropertyInfoList& propertyInfoList)
{
    const boost::shared_ptr<PropertyStack> stack = boost::make_shared<PropertyStack>();
    // From the first handled element to the last. Entries that were stepped back over have been
    // popped and do not appear.
    for (const boost::shared_ptr<DialogPropertyInfoElement>& entry : propertyInfoList)
    {
        // Actions, property elements and branches have no name, so what they wrote is left out.
        // The same goes for a dialog whose reference has no id.
        if (entry->name.empty())
            continue;
        const boost::shared_ptr<std::vector<std::wstring>> ids = entry->propertyBank->getPropertyIds();
        // Repeats are kept: an id written by two dialogs appears twice, at the place of each.
        for (const std::wstring& id : *ids)
            stack->push_back(boost::make_shared<PropertyStackElement>(id));
    }
    return stack;
}

// For the log: the element at 0, 2, 1 becomes "<0, 2, 1>", the same indices that name its folder
// 0-2-1.
std::wstring FormatCoordinatesText(const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    return L"<" + JoinCoordinateIndices(coordinates, L", ") + L">";
}
} // namespace ProductSequenceExecutor
