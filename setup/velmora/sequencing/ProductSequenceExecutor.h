// Product sequences, the product-level scripts of a run (dialogs, branches, conditions,
// property elements and product-level actions): running one forward, back and to a
// cancel, and how an element's coordinates read in the log. What the run hands its
// elements besides the product context is in ProductSequenceContexts.h. The silent run
// that decides whether a prerequisite passes is in PrerequisiteRun.h. The dump and check
// that the driver writes to the log before running a root product sequence are in
// ProductSequenceCheck.h.
#pragma once

#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/ISeedElement.h"
#include "PocoWrapper/Path.h"
#include "properties/IPropertyAttributeProvider.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/DialogDeclarationLookup.h"
#include "velmora/sequencing/SeedElementCoordinates.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class IFeatureInfo;
class IPropertyBank;
class IPropertyProvider;
class IPropertyResolver;
class IUILayer;
class InstallData;

namespace DiskCoster
{
class DiskCoster;
}

// A product sequence's children are action references, property elements, branches,
// dialog references of both styles and (inside branches) nested product sequences; a
// branch's children are product sequences. Coordinates address an element from the
// root product sequence down (SeedElementCoordinates).
//
// A run (ExecuteRootProductSequence) walks the leaves of the tree (every element but a
// product sequence; a branch is a leaf that chooses) in one of three directions:
//
//   forward --(a dialog answers back)--> back --(a dialog answers next)--> forward
//   forward or back --(a dialog answers cancel)--> cancel
//   back, stack emptied: Error line, forward again from the first element
//   cancel, stack emptied: the run ends with {null, null}
//   forward, no leaf left: the run ends with the banks of the elements on the stack
//
// Forward, each leaf is pushed onto the execution stack with a new bank and runs
// (actions execute, dialogs show, property elements write, branches choose). Back, the
// top element is handled again on its own bank (actions roll back, dialogs show again
// with the back flag) and popped once it did not turn the run forward; cancel rolls
// actions back and pops everything. While an element runs, InstallData's overlay holds
// the stack's banks; the overlay the run found is put back after every element and the
// UI layer is ended however the run is left. Results of actions are not looked at: only
// dialogs change the direction.
//
// The dump writes the tree at Info level, two spaces of indent per level, each element
// with its coordinates text; it prints the raw seed texts, never expanded values. The
// check writes, at Error level, each element that refers to a property id that is not
// declared at product scope, with those ids. Neither changes anything or stops the run.
// Everything here runs on the caller's thread and locks nothing.

/// One property id a dialog of a product sequence wrote.
struct PropertyStackElement
{
    explicit PropertyStackElement(const std::wstring& id_) : id(id_)
    {
    }

    std::wstring id;
};

/// The ids the dialogs of a run wrote, in the order of their elements on the stack.
typedef std::vector<boost::shared_ptr<PropertyStackElement>> PropertyStack;

/// What a product sequence run gives back. Both null when the user cancelled;
/// otherwise the chained view of the banks the elements wrote and the ids their
/// dialogs wrote.
struct ProductSequenceResult
{
    boost::shared_ptr<IPropertyBank> propertyBank;
    boost::shared_ptr<PropertyStack> propertyStack;
};

namespace ProductSequenceExecutor
{
/// One element on the run's stack, as the property stack sees it: the dialog's id
/// (empty for any other element), the element's bank (the same bank as its execution
/// element) and the feature selection's saved states when it was first entered.
struct DialogPropertyInfoElement
{
    DialogPropertyInfoElement(const std::wstring& name_,
                              const boost::shared_ptr<IPropertyBank>& propertyBank_,
                              const std::wstring& featureTreeState_)
        : name(name_), propertyBank(propertyBank_), featureTreeState(featureTreeState_)
    {
    }

    std::wstring name;
    boost::shared_ptr<IPropertyBank> propertyBank;
    std::wstring featureTreeState;
};

/// One entry per element on the execution stack, bottom first.
typedef std::vector<boost::shared_ptr<DialogPropertyInfoElement>> DialogPropertyInfoList;

/// ExecuteRootProductSequence over InstallData's bank with special properties
/// (GetPropBankWithSpecialProperties, taken when the call starts), the other arguments
/// handed on unchanged.
ProductSequenceResult ExecuteProductSequence(
    const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
    const boost::shared_ptr<IUILayer>& uiLayer,
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<IFeatureInfo>& featureTree,
    const boost::shared_ptr<IPropertyAttributeProvider>& propertyAttributeProvider,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel,
    const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster, bool showDialogs, bool trackFeatures);

/// Runs the root product sequence (see the diagram above) and returns what it wrote.
///
/// - The UI layer is begun first and ended on every way out. The product property
///   "_$features" is set to the feature list in a bank of the run's own (not returned)
///   over the base bank, which every element reads last.
/// - A root condition that is false gives an empty bank and an empty stack at once.
/// - Every element sees "$action.invocationdata.dir"
///   (ProductSequenceContexts::CreateInvocationDataProvider).
/// - showDialogs off: no dialog reaches the UI layer; an old-style dialog copies the
///   properties its declaration lists (looked up in the dialog declarations, then in
///   the folder "$dialog.file.dir") from InstallData's bank into its element's bank, a
///   new-style dialog copies nothing; both still count as dialogs.
/// - trackFeatures on: after each element going forward, a changed feature list is
///   written to "_$features" in that element's bank; going back past an element puts
///   the feature selection back as it was when the element was first entered.
/// Null arguments other than the dialog declarations, the attribute provider and the
/// disk coster fail assertions. What the model, the banks, an action or the UI layer
/// throws passes through, after the overlay is put back and the UI layer ended.
ProductSequenceResult ExecuteRootProductSequence(
    const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
    const boost::shared_ptr<IUILayer>& uiLayer,
    const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations,
    const PocoWrapper::Path& invocationDataFolder, const boost::shared_ptr<IFeatureInfo>& featureTree,
    const boost::shared_ptr<IPropertyBank>& basePropertyBank,
    const boost::shared_ptr<IPropertyAttributeProvider>& propertyAttributeProvider,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel,
    const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster, bool showDialogs, bool trackFeatures);

/// The first element at or below the product sequence that is not a product sequence
/// (conditions are not looked at); empty coordinates when there is none. Coordinates of
/// any other element fail the assertion
/// "currentElement->GetType () == SeedElementType::ProductSequence".
boost::shared_ptr<SeedElementCoordinates> GetFirstActionableSequenceElement(
    const boost::shared_ptr<SeedElementCoordinates>& coordinates);

/// The ids each dialog entry's bank lists (getPropertyIds), entry by entry in order;
/// entries with an empty name add nothing.
boost::shared_ptr<PropertyStack> CollectWrittenPropertyIds(const DialogPropertyInfoList& propertyInfoList);

/// "<" + the indices in decimal joined with ", " + ">": the root alone is "<0>", empty
/// coordinates "<>". Null coordinates fail an assertion.
std::wstring FormatCoordinatesText(const boost::shared_ptr<SeedElementCoordinates>& coordinates);

} // namespace ProductSequenceExecutor
