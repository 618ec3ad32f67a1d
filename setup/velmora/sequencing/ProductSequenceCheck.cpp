/*
 * Logs a product sequence tree, and separately logs at Error the property ids in it that product
 * scope does not declare. Both jobs first map the elements of the tree to their coordinates, then
 * recurse through branches, sequences and nested conditions, using the same helpers to pick
 * children and operands. The overloads share names: those taking a depth print, the others gather
 * undeclared ids into a set that is logged per element. The map must be built from the root being
 * walked, because an element without an entry stops at an assertion. Results go to the log alone;
 * no action is run and no condition evaluated.
 */
#include "velmora/sequencing/ProductSequenceCheck.h"

#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IAndConditionOperator.h"
#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/IBranch.h"
#include "InstallModelImpl/IDialogRef.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/INotConditionOperator.h"
#include "InstallModelImpl/IOrConditionOperator.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/pointer_cast.hpp>
#include <utility>
#include <vector>

using InstallModel::ElementList;
using InstallModel::ElementListPtr;
using InstallModel::ICondition;
using InstallModel::IConditionOperatable;
using InstallModel::IConditionOperator;
using InstallModel::ISeedElement;
using InstallModel::SeedElementType;

namespace ProductSequenceCheck
{
namespace
{
// Read through the bank with special properties when a dialog reference is checked; its value goes
// to CollectDialogPropertyIds along with the dialog's id.
const wchar_t* const DialogFileFolderId = L"$dialog.file.dir";

using InstallModel::TextOrEmpty;
using ProductSequenceExecutor::FormatCoordinatesText;

/// The id of a dialog reference of either style.
template <class Reference> std::wstring IdOf(const boost::shared_ptr<ISeedElement>& seedElement)
{
    // The element must implement Reference, as the cast result is used untested; both walks choose
    // Reference from GetType before calling.
    return TextOrEmpty(boost::dynamic_pointer_cast<Reference>(seedElement)->GetId());
}

// Two spaces a level, so depth 3 gives six. The depth must not be negative, since the cast to an
// unsigned type would turn it into a huge length.
std::wstring Indent(int depth)
{
    return std::wstring(2 * static_cast<std::size_t>(depth), L' ');
}

/// A space and the element's coordinates text, from the map built over the tree.
std::wstring CoordinatesSuffix(const boost::shared_ptr<ISeedElement>& seedElement,
                               const SeedElementInfoMap& seedElementInfoMap)
{
    // Looks the element up by its pointer, so the map must come from this very tree; a map built
    // over an equal copy would fail the assertion below.
    const SeedElementInfoMap::const_iterator info = seedElementInfoMap.find(seedElement);
    VELMORA_ASSERT(info != seedElementInfoMap.end());
    return L" " + FormatCoordinatesText(info->second->coordinates);
}

/// The children a walk enters: a branch's product sequences, a product sequence's
/// elements; none for any other element.
ElementList<ISeedElement> ChildElements(const boost::shared_ptr<ISeedElement>& seedElement)
{
    // The map builder and both walks take their children from here, which keeps them in step: a
    // container type added for one is entered by all, and no walk reaches an element the map
    // lacks. The typed lists are copied element by element because a list of sequence pointers
    // does not convert as a whole to a list of element pointers.
    ElementList<ISeedElement> children;
    switch (seedElement->GetType())
    {
    case SeedElementType::Branch: {
        const ElementListPtr<InstallModel::IProductSequence> sequences =
            boost::dynamic_pointer_cast<InstallModel::IBranch>(seedElement)->GetChildElements();
        children.assign(sequences->begin(), sequences->end());
        break;
    }
    case SeedElementType::ProductSequence: {
        const ElementListPtr<ISeedElement> elements =
            boost::dynamic_pointer_cast<InstallModel::IProductSequence>(seedElement)->GetChildElements();
        children.assign(elements->begin(), elements->end());
        break;
    }
    default:
        break;
    }
    return children;
}

// The constant false lets a failing case log and leave in a single return statement.
bool ReportUnhandledOperator()
{
    InstallLog::Error(L"DumpConditionOperator: Unhandled condition operator type.");
    return false;
}

/// The operands of an operator and the dump's line for its kind; false, after the
/// Error line, for a kind that is none of and, or, not, or that its object does not
/// implement. Only a model built outside the reader holds either.
bool SelectOperands(const boost::shared_ptr<IConditionOperator>& conditionOperator, std::wstring& label,
                    ElementList<IConditionOperatable>& operands)
{
    // The operands list must arrive empty: "and" and "or" replace it, but "not" appends its single
    // operand. On a false return both outputs are left as they came, so a caller that passed an
    // empty list can still loop over it and do nothing. The switch has no default; unknown kinds
    // fall out of it to the final return.
    switch (conditionOperator->GetConditionOperatorType())
    {
    case InstallModel::ConditionOperatorType::And: {
        const auto andOperator =
            boost::dynamic_pointer_cast<InstallModel::IAndConditionOperator>(conditionOperator);
        if (!andOperator)
            return ReportUnhandledOperator();
        label = L"AND Condition";
        operands = *andOperator->GetOperands();
        return true;
    }
    case InstallModel::ConditionOperatorType::Or: {
        const auto orOperator =
            boost::dynamic_pointer_cast<InstallModel::IOrConditionOperator>(conditionOperator);
        if (!orOperator)
            return ReportUnhandledOperator();
        label = L"OR Condition";
        operands = *orOperator->GetOperands();
        return true;
    }
    case InstallModel::ConditionOperatorType::Not: {
        const auto notOperator =
            boost::dynamic_pointer_cast<InstallModel::INotConditionOperator>(conditionOperator);
        if (!notOperator)
            return ReportUnhandledOperator();
        label = L"NOT Condition";
        // A "not" whose child the seed reader did not recognise holds a null operand;
        // the walk reports it as an unhandled operatable.
        operands.push_back(notOperator->GetOperand());
        return true;
    }
    }
    return ReportUnhandledOperator();
}

/// The operand as a condition or an operator (one of the two set), or neither, after
/// the Error line, for a null operand, another type, or a type its object does not
/// implement.
bool SelectOperatable(const boost::shared_ptr<IConditionOperatable>& operatable,
                      boost::shared_ptr<ICondition>& condition,
                      boost::shared_ptr<IConditionOperator>& conditionOperator)
{
    // Both outputs must arrive null, because the test after the switch reads them to decide
    // success. A null operand, a foreign type and a failed cast all leave them null and so share
    // the one Error line.
    if (operatable)
    {
        switch (operatable->GetType())
        {
        case SeedElementType::Condition:
            condition = boost::dynamic_pointer_cast<ICondition>(operatable);
            break;
        case SeedElementType::ConditionOperator:
            conditionOperator = boost::dynamic_pointer_cast<IConditionOperator>(operatable);
            break;
        default:
            break;
        }
    }
    if (condition || conditionOperator)
        return true;
    InstallLog::Error(L"DumpConditionOperatable: Unhandled condition operatable.");
    return false;
}

/// Adds the id (lower-cased when asked) when product scope declares nothing by it. An
/// empty text names no property and is passed over: the resolver refuses empty ids.
void AddIfUndeclared(const std::wstring& id, bool lowerCase, UnresolvedPropertySet& unresolved,
                     IPropertyResolver& resolver)
{
    // The lookup uses the id as written; lowerCase changes only the form that is stored. An
    // undeclared "MyProp" is kept as "myprop" when a condition tests it, but as "MyProp" when a
    // SetProperty element names it.
    if (id.empty() || !resolver.GetDeclaredId(id, PropertyUtil::ProductScope).empty())
        return;
    unresolved.insert(lowerCase ? ToLowerAscii(id) : id);
}

void AddUndeclared(const PropertyIdSet& ids, UnresolvedPropertySet& unresolved, IPropertyResolver& resolver)
{
    for (const std::wstring& id : ids)
        AddIfUndeclared(id, false, unresolved, resolver);
}

/// The info map of a whole tree, from its root.
SeedElementInfoMap BuildTreeInfoMap(const boost::shared_ptr<InstallModel::IProductSequence>& root)
{
    // The whole map is finished before a walk starts, with the root's own coordinates as the
    // starting point from which those of its descendants are derived.
    SeedElementInfoMap seedElementInfoMap;
    BuildSeedElementInfoMap(root, boost::shared_ptr<SeedElementCoordinates>(new SeedElementCoordinates(root)),
                            seedElementInfoMap);
    return seedElementInfoMap;
}

void LogUnresolved(const std::wstring& elementLine, const UnresolvedPropertySet& unresolved)
{
    // The element's line serves as a heading and appears only when there is something to list. Two
    // undeclared ids give three Error lines, the heading and one for each id; an element with none
    // leaves no line.
    if (unresolved.empty())
        return;
    InstallLog::Error(elementLine);
    for (const std::wstring& id : unresolved)
        InstallLog::Error(L"  Could not resolve property at product scope: " + id);
}
} // namespace

// Records the element before its children, depth first. The coordinates must be set even when the
// element is null, as they are asserted first.
void BuildSeedElementInfoMap(const boost::shared_ptr<ISeedElement>& element,
                             const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                             SeedElementInfoMap& seedElementInfoMap)
{
    VELMORA_ASSERT(coordinates);
    // A null element has no children; the walk that follows reports it.
    if (!element)
        return;
    // Each entry is built from the coordinates object of its own visit. Should the same element
    // object hang at two places in the tree, the later visit replaces the entry and both places
    // print the later coordinates.
    seedElementInfoMap[element] = boost::shared_ptr<SeedElementInfo>(new SeedElementInfo(*coordinates));
    const ElementList<ISeedElement> children = ChildElements(element);
    // The index counts null children too, so siblings keep their real position: in a list of A,
    // null, B, the last gets child index 2 although the middle one adds no entry.
    for (std::size_t i = 0; i < children.size(); ++i)
        BuildSeedElementInfoMap(children[i], coordinates->GetChild(static_cast<unsigned>(i), children[i]),
                                seedElementInfoMap);
}

// ---- The dump

void DumpProductSequence(const boost::shared_ptr<InstallModel::IProductSequence>& productSequence)
{
    VELMORA_ASSERT(productSequence);
    InstallLog::Info(L"*** PRODUCT SEQUENCE DUMP ***");
    const SeedElementInfoMap seedElementInfoMap = BuildTreeInfoMap(productSequence);
    DumpSequenceElement(productSequence, 0, seedElementInfoMap);
    InstallLog::Info(L"*** END PRODUCT SEQUENCE DUMP ***");
}

// Prints one element and what lies below it. Leaf types return from their case, while branches and
// product sequences break out of the switch to reach the recursion at the end. An unknown type is
// logged and skipped with its subtree, and the walk goes on with its siblings.
void DumpSequenceElement(const boost::shared_ptr<ISeedElement>& seedElement, int depth,
                         const SeedElementInfoMap& seedElementInfoMap)
{
    VELMORA_ASSERT(seedElement.get() != NULL);
    const std::wstring indent = Indent(depth);
    const std::wstring suffix = CoordinatesSuffix(seedElement, seedElementInfoMap);
    switch (seedElement->GetType())
    {
    case SeedElementType::ActionRef: {
        const auto reference = boost::dynamic_pointer_cast<InstallModel::IActionRef>(seedElement);
        InstallLog::Info(indent + L"ActionRef.  Id: " + TextOrEmpty(reference->GetId()) + suffix);
        // Argument names and values are printed as the model holds them, without expanding
        // property references.
        const ElementListPtr<InstallModel::IArgData> arguments = reference->GetArgs();
        for (const boost::shared_ptr<InstallModel::IArgData>& argument : *arguments)
            InstallLog::Info(indent + L"  Name: " + TextOrEmpty(argument->GetName()) + L"  Value: " +
                             TextOrEmpty(argument->GetValue()));
        return;
    }
    case SeedElementType::PropertyElement: {
        const auto property = boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(seedElement);
        InstallLog::Info(indent + L"SetProperty.  Id: " + TextOrEmpty(property->GetId()) + L"   Value: " +
                         TextOrEmpty(property->GetValue()) + suffix);
        return;
    }
    case SeedElementType::Branch:
        InstallLog::Info(indent + L"Branch" + suffix);
        break;
    case SeedElementType::DialogRef:
        InstallLog::Info(indent + L"Dialog.  Id: " + IdOf<InstallModel::IDialogRef>(seedElement) + suffix);
        return;
    case SeedElementType::ProductSequence: {
        InstallLog::Info(indent + L"ProductSequence" + suffix);
        const boost::shared_ptr<ICondition> condition =
            boost::dynamic_pointer_cast<InstallModel::IProductSequence>(seedElement)->GetCondition();
        // The condition is printed before the sequence's children and at their level: for a
        // sequence at depth 1, indented two spaces, the condition and the child elements are all
        // indented four.
        if (condition)
            DumpCondition(condition, depth + 1);
        break;
    }
    case SeedElementType::DialogRef2:
        InstallLog::Info(indent + L"Dialog2.  Id: " + IdOf<InstallModel::IDialogRef2>(seedElement) + suffix);
        return;
    default:
        InstallLog::Error(L"DumpSequenceElement: Unhandled seed element type.");
        return;
    }
    for (const boost::shared_ptr<ISeedElement>& child : ChildElements(seedElement))
        DumpSequenceElement(child, depth + 1, seedElementInfoMap);
}

void DumpCondition(const boost::shared_ptr<ICondition>& conditionElement, int depth)
{
    VELMORA_ASSERT(conditionElement.get() != NULL);
    // A null text means the attribute is absent and is left out of the line, whereas an empty one
    // still prints its label. A condition with only a property and an empty value therefore shows
    // "  property=" with its text and a bare "  value=".
    const std::pair<const wchar_t*, InstallModel::WStringPtr> texts[] = {
        {L"  property=", conditionElement->GetProperty()},
        {L"  value=", conditionElement->GetValue()},
        {L"  casesensitive=", conditionElement->GetCaseSensitive()},
        {L"  trim=", conditionElement->GetTrim()},
        {L"  isset=", conditionElement->GetIsSet()},
        {L"  istrue=", conditionElement->GetIsTrue()},
        {L"  isfalse=", conditionElement->GetIsFalse()}};
    std::wstring line = Indent(depth) + L"Condition.";
    for (const auto& text : texts)
        if (text.second)
            line += text.first + *text.second;
    InstallLog::Info(line);
    if (const boost::shared_ptr<IConditionOperator> nested = conditionElement->GetConditionOperator())
        DumpConditionOperator(nested, depth + 1);
}

void DumpConditionOperator(const boost::shared_ptr<IConditionOperator>& conditionOperator, int depth)
{
    VELMORA_ASSERT(conditionOperator.get() != NULL);
    std::wstring label;
    ElementList<IConditionOperatable> operands;
    // When the operator is not recognised no label is printed and the list stays empty, so the
    // loop below does nothing and the dump continues after the Error line.
    if (SelectOperands(conditionOperator, label, operands))
        InstallLog::Info(Indent(depth) + label);
    for (const boost::shared_ptr<IConditionOperatable>& operand : operands)
        DumpConditionOperatable(operand, depth + 1);
}

void DumpConditionOperatable(const boost::shared_ptr<IConditionOperatable>& operatable, int depth)
{
    boost::shared_ptr<ICondition> condition;
    boost::shared_ptr<IConditionOperator> conditionOperator;
    if (!SelectOperatable(operatable, condition, conditionOperator))
        return;
    // The depth is passed on unchanged because the operatable is itself the condition or operator,
    // not a level of its own; the operator above has already added one. An "AND Condition" at
    // depth 2 has its operands at depth 3.
    if (condition)
        DumpCondition(condition, depth);
    else
        DumpConditionOperator(conditionOperator, depth);
}

// ---- The check

void CheckProductSequence(const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
                          const boost::shared_ptr<InstallData>& installData,
                          const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations)
{
    // The resolver is asserted once here because the walk dereferences it at each element without
    // testing it again.
    VELMORA_ASSERT(productSequence);
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT(installData->GetPropertyResolver());
    InstallLog::Info(L"*** CHECKING PRODUCT SEQUENCE ***");
    const SeedElementInfoMap seedElementInfoMap = BuildTreeInfoMap(productSequence);
    DumpSequenceElement(productSequence, seedElementInfoMap, installData, dialogDeclarations);
    InstallLog::Info(L"*** END CHECKING PRODUCT SEQUENCE ***");
}

// Checks one element and what lies below it. The set of undeclared ids is local to the call, so a
// parent's findings never mix with a child's and each heading names the element that holds the
// reference.
void DumpSequenceElement(const boost::shared_ptr<ISeedElement>& seedElement,
                         const SeedElementInfoMap& seedElementInfoMap,
                         const boost::shared_ptr<InstallData>& installData,
                         const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations)
{
    VELMORA_ASSERT(seedElement.get() != NULL);
    const boost::shared_ptr<IPropertyResolver> resolver = installData->GetPropertyResolver();
    const std::wstring suffix = CoordinatesSuffix(seedElement, seedElementInfoMap);
    UnresolvedPropertySet unresolved;
    switch (seedElement->GetType())
    {
    case SeedElementType::ActionRef: {
        const auto reference = boost::dynamic_pointer_cast<InstallModel::IActionRef>(seedElement);
        AddUndeclared(*CollectActionArgumentPropertyIds(reference), unresolved, *resolver);
        LogUnresolved(L"ActionRef.  Id: " + TextOrEmpty(reference->GetId()) + suffix, unresolved);
        return;
    }
    case SeedElementType::PropertyElement: {
        const auto property = boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(seedElement);
        const std::wstring id = TextOrEmpty(property->GetId());
        const std::wstring value = TextOrEmpty(property->GetValue());
        // The id being set and the references inside its value go into the same set, so both kinds
        // are listed under one heading.
        AddIfUndeclared(id, false, unresolved, *resolver);
        CollectUnresolvedPropertyReferences(value, unresolved, resolver);
        LogUnresolved(L"SetProperty.  Id: " + id + L"   Value: " + value + suffix, unresolved);
        return;
    }
    // A branch refers to no property itself. All its sequences are checked, not just one that
    // would be chosen at run time, since conditions are never evaluated here.
    case SeedElementType::Branch:
        break;
    case SeedElementType::DialogRef: {
        const std::wstring id = IdOf<InstallModel::IDialogRef>(seedElement);
        // This style of reference is looked up by id in the dialog declarations, unlike the
        // DialogRef2 case, which takes ids from the reference's own arguments. InstallData must
        // already have its bank with special properties when such an element is reached.
        PropertyIdSet ids;
        CollectDialogPropertyIds(
            id, dialogDeclarations,
            installData->GetPropBankWithSpecialProperties()->getValue(DialogFileFolderId), ids);
        AddUndeclared(ids, unresolved, *resolver);
        LogUnresolved(L"Dialog.  Id: " + id + suffix, unresolved);
        return;
    }
    case SeedElementType::ProductSequence: {
        const boost::shared_ptr<ICondition> condition =
            boost::dynamic_pointer_cast<InstallModel::IProductSequence>(seedElement)->GetCondition();
        // The set is passed down through all nested operators and conditions and logged only
        // afterwards, so everything the condition tree refers to is reported under this sequence's
        // line.
        if (condition)
            DumpCondition(condition, unresolved, resolver);
        LogUnresolved(L"ProductSequence" + suffix, unresolved);
        break;
    }
    case SeedElementType::DialogRef2: {
        const auto reference = boost::dynamic_pointer_cast<InstallModel::IDialogRef2>(seedElement);
        AddUndeclared(*CollectDialogArgumentPropertyIds(reference), unresolved, *resolver);
        LogUnresolved(L"dialogRef2.  Id: " + TextOrEmpty(reference->GetId()) + suffix, unresolved);
        return;
    }
    default:
        InstallLog::Error(L"DumpSequenceElement: Unhandled seed element type.");
        return;
    }
    for (const boost::shared_ptr<ISeedElement>& child : ChildElements(seedElement))
        DumpSequenceElement(child, seedElementInfoMap, installData, dialogDeclarations);
}

void DumpCondition(const boost::shared_ptr<ICondition>& conditionElement, UnresolvedPropertySet& unresolved,
                   const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(conditionElement.get() != NULL);
    // These four attributes each hold a whole property id. Gathering them in a set first means
    // that a condition naming the same id in two of them asks the resolver once.
    std::set<std::wstring> tested;
    for (const InstallModel::WStringPtr& text :
         {conditionElement->GetProperty(), conditionElement->GetIsSet(), conditionElement->GetIsTrue(),
          conditionElement->GetIsFalse()})
        if (text)
            tested.insert(*text);
    for (const std::wstring& id : tested)
        AddIfUndeclared(id, true, unresolved, *resolver);
    // Unlike the attributes above, the value is text that may contain references, so it is scanned
    // for ids instead of being taken as one.
    if (const InstallModel::WStringPtr value = conditionElement->GetValue())
        CollectUnresolvedPropertyReferences(*value, unresolved, resolver);
    if (const boost::shared_ptr<IConditionOperator> nested = conditionElement->GetConditionOperator())
        DumpConditionOperator(nested, unresolved, resolver);
}

void DumpConditionOperator(const boost::shared_ptr<IConditionOperator>& conditionOperator,
                           UnresolvedPropertySet& unresolved,
                           const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(conditionOperator.get() != NULL);
    std::wstring label;
    ElementList<IConditionOperatable> operands;
    // The result can be ignored: a failure has already been logged and leaves the operands empty.
    // The label is filled in but serves only the printing overload.
    SelectOperands(conditionOperator, label, operands);
    for (const boost::shared_ptr<IConditionOperatable>& operand : operands)
        DumpConditionOperatable(operand, unresolved, resolver);
}

void DumpConditionOperatable(const boost::shared_ptr<IConditionOperatable>& operatable,
                             UnresolvedPropertySet& unresolved,
                             const boost::shared_ptr<IPropertyResolver>& resolver)
{
    boost::shared_ptr<ICondition> condition;
    boost::shared_ptr<IConditionOperator> conditionOperator;
    if (!SelectOperatable(operatable, condition, conditionOperator))
        return;
    if (condition)
        DumpCondition(condition, unresolved, resolver);
    else
        DumpConditionOperator(conditionOperator, unresolved, resolver);
}

void CollectUnresolvedPropertyReferences(const std::wstring& text, UnresolvedPropertySet& unresolved,
                                         const boost::shared_ptr<IPropertyResolver>& resolver)
{
    // Every id handed back for the text is recorded except those that already carry a scope.
    // Lower-casing merges spellings, so "Foo" and "FOO" in one value are recorded as "foo",
    // matching the form used for ids that conditions test.
    const boost::shared_ptr<std::vector<std::wstring>> ids =
        RawArgFormatter::ResolvePropertyId(text, PropertyUtil::ProductScope, resolver);
    for (const std::wstring& id : *ids)
        if (!PropertyUtil::IsScopedId(id))
            unresolved.insert(ToLowerAscii(id));
}
} // namespace ProductSequenceCheck
