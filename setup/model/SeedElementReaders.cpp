/*
 * Turns the rapidxml elements of a seed into model objects: action references and declarations,
 * properties, prerequisites and condition trees. The first group of readers opens a ReaderScope,
 * which joins the thread's current read scope or makes one of its own, and passes it to file-local
 * helpers that return references into that scope's text pool. Conditions are read by mutual
 * recursion: a condition may hold an operator, an operator holds operands, and an operand is again
 * a condition or an operator. Missing required parts are asserted, while unknown elements in
 * conditions and prerequisites are logged and left out.
 */
#include "model/detail/SeedElementReaders.h"

#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/AndConditionOperator.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/NotConditionOperator.h"
#include "InstallModelImpl/OrConditionOperator.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ParamData.h"
#include "InstallModelImpl/Prerequisite.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/SeedArena.h"
#include "PocoWrapper/String.h"
#include "model/detail/SeedNestingGuard.h"
#include "model/detail/SeedParserStrings.h"
#include "model/detail/SeedReadScope.h"
#include "model/detail/SeedReaderUtil.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/XmlUtils.h"

#include <boost/make_shared.hpp>
#include <cstring>

using namespace InstallModel;

using SeedReaderUtil::IsElement;
using SeedReaderUtil::IsElementNamed;

namespace
{
// The text of an attribute or element that is not there.
const WStringPtr NoText;

// Appends to the caller's list, one record per `param` child in document order, and skips other
// children. The caller owns the list, so the same loop serves both a borrowed scratch list and a
// list that is handed out. The name is required; an absent default is passed on as null, which
// keeps it distinct from an empty default.
void ReadParamData(SeedReadScope& scope, SeedXmlNode* declarationElement, ElementList<IParamData>& params)
{
    VELMORA_ASSERT(declarationElement);
    for (SeedXmlNode* child = declarationElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::param))
            continue;
        const WStringPtr& name = ReadText(scope, child, SeedParserStrings::name);
        VELMORA_ASSERT_TEXT(name);
        params.push_back(
            MakeRecord<ParamData>(name, ReadText(scope, child, SeedParserStrings::defaultAttribute)));
    }
}

// Works as ReadParamData does, for the `arg` children of an invoking element.
void ReadArgData(SeedReadScope& scope, SeedXmlNode* invokeElement, ElementList<IArgData>& args)
{
    VELMORA_ASSERT(invokeElement);
    for (SeedXmlNode* child = invokeElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::arg))
            continue;
        const WStringPtr& name = ReadText(scope, child, SeedParserStrings::name);
        VELMORA_ASSERT_TEXT(name);
        // A missing value is the record's own assertion.
        args.push_back(MakeRecord<ArgData>(name, ReadText(scope, child, SeedParserStrings::value)));
    }
}

/// Fills outputs as GetOutputData's list and answers whether there is a list at all.
bool ReadOutputData(SeedReadScope& scope, SeedXmlNode* element, bool isDeclarationElement,
                    ElementList<IOutputData>& outputs)
{
    VELMORA_ASSERT(element);
    // A declaration may say "no outputs" with one empty `output` first and alone; that
    // gives an empty list, where no `output` at all gives none.
    bool foundEmptyOutputTag = false;
    // Counts only `output` children: other elements before an empty `output` do not stop it from
    // being the first.
    bool firstOutputTag = true;
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::output))
            continue;
        const WStringPtr& id = ReadText(scope, child, SeedParserStrings::id);
        const WStringPtr& property = ReadText(scope, child, SeedParserStrings::property);
        // Tests for the attributes' presence, not their content. An attribute written as "" is
        // read as a non-null handle to an empty string, so `output` with id="" takes this branch
        // and is not the "no outputs" form.
        if (id || property)
        {
            // Nothing may follow the empty tag, or the element would say both "no outputs" and
            // "these outputs".
            VELMORA_ASSERT(!foundEmptyOutputTag);
            VELMORA_ASSERT_TEXT(id);
            // The property defaults to the id: id="Result" alone is recorded as ("Result",
            // "Result"), while id="Result" property="P" gives ("Result", "P"). A property without
            // an id fails the assertion above.
            outputs.push_back(MakeRecord<OutputData>(id, property ? property : id));
        }
        else
        {
            // These three checks refuse a second empty tag, an empty tag on an action reference,
            // and an empty tag after a filled one.
            VELMORA_ASSERT(!foundEmptyOutputTag);
            VELMORA_ASSERT(isDeclarationElement);
            VELMORA_ASSERT(firstOutputTag);
            foundEmptyOutputTag = true;
        }
        // Cleared after filled and empty tags alike, so that an empty tag in second place is
        // caught whatever came first.
        firstOutputTag = false;
    }
    // For example, no `output` gives false, one empty tag gives true with zero records, and two
    // filled tags give true with two.
    return foundEmptyOutputTag || !outputs.empty();
}

/// The `entryPoint` of the first child of that name; null when either is absent.
template <std::size_t N>
const WStringPtr& GetEntryPoint(SeedReadScope& scope, SeedXmlNode* sourceElement, const char (&childName)[N])
{
    // Both branches are lvalues of one type, so the result is a real reference to a pool entry or
    // to the static NoText. Returning a new WStringPtr() in the null case would turn the
    // expression into a temporary and leave the caller with a dangling reference.
    SeedXmlNode* child = SeedReaderUtil::GetSingleChild(sourceElement, childName);
    return child ? ReadText(scope, child, SeedParserStrings::entryPoint) : NoText;
}

/// SourceData's five texts as the scope's pool holds them, for a reader that hands them
/// on to its element at once.
struct SourceTexts
{
    // These pointers are always set by ReadSourceTexts; an absent text shows as a null WStringPtr
    // behind the pointer. Only the three entry points can be absent, as the name and type are
    // asserted.
    const WStringPtr* sourceName;
    const WStringPtr* sourceType;
    const WStringPtr* executeEntryPoint;
    const WStringPtr* rollbackEntryPoint;
    const WStringPtr* cleanupEntryPoint;
};

// Requires a `source` child with a name and a type. The result borrows from the scope, so the
// scope must outlive it: both callers declare their ReaderScope first and copy or pass on the
// texts before it ends.
SourceTexts ReadSourceTexts(SeedReadScope& scope, SeedXmlNode* declarationElement)
{
    VELMORA_ASSERT(declarationElement);
    SeedXmlNode* sourceElement =
        SeedReaderUtil::GetSingleChild(declarationElement, SeedParserStrings::source);
    VELMORA_ASSERT(sourceElement);

    const WStringPtr& sourceName = ReadText(scope, sourceElement, SeedParserStrings::name);
    VELMORA_ASSERT_TEXT(sourceName);
    const WStringPtr& sourceType = ReadText(scope, sourceElement, SeedParserStrings::type);
    VELMORA_ASSERT_TEXT(sourceType);
    // Taking addresses is valid here because ReadText and GetEntryPoint return references to
    // stored handles; a by-value overload would leave pointers to dead locals.
    SourceTexts texts;
    texts.sourceName = &sourceName;
    texts.sourceType = &sourceType;
    texts.executeEntryPoint = &GetEntryPoint(scope, sourceElement, SeedParserStrings::execute);
    texts.rollbackEntryPoint = &GetEntryPoint(scope, sourceElement, SeedParserStrings::rollback);
    texts.cleanupEntryPoint = &GetEntryPoint(scope, sourceElement, SeedParserStrings::cleanup);
    return texts;
}
} // namespace

// Builds the reference from an `action` element, whose name must match exactly, case included. It
// also serves getPrerequisite, which passes its own source DU through.
boost::shared_ptr<IActionRef> GetActionRef(SeedXmlNode* actionRefElement,
                                           const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(actionRefElement);
    VELMORA_ASSERT(0 == strcmp(actionRefElement->name(), SeedParserStrings::action));

    // Declared before the text references so that it is destroyed after them: without an outer
    // scope, the pool they point into belongs to this object.
    const ReaderScope scope;
    const WStringPtr& id = ReadText(*scope, actionRefElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr& actionText = ReadText(*scope, actionRefElement, SeedParserStrings::actionText);
    // The reference copies both lists: they are filled in borrowed scratch lists.
    SeedReaderUtil::ScratchList<IArgData> args;
    ReadArgData(*scope, actionRefElement, args.Items());
    SeedReaderUtil::ScratchList<IOutputData> outputs;
    // With false, an empty `output` tag is refused, so a list is passed on only when it has at
    // least one record; otherwise the reference gets a null list.
    const bool hasOutputs = ReadOutputData(*scope, actionRefElement, false, outputs.Items());
    return SeedArena::MakeShared<ActionRef>(sourceDU, id, actionText, args.View(),
                                            hasOutputs ? outputs.View() : ElementListPtr<IOutputData>());
}

// Gathers the texts, the source entry points, the parameters and the outputs under one scope, then
// builds the declaration in a single call while the borrowed texts and scratch lists are still
// alive.
boost::shared_ptr<IActionDeclaration> GetActionDeclaration(SeedXmlNode* actionDeclarationElement,
                                                           const boost::shared_ptr<RevisionedID>& sourceDU,
                                                           const std::wstring& seedPath)
{
    VELMORA_ASSERT(sourceDU);
    // Not reached through the seed readers, which pass only present elements; it keeps a
    // null element from being dereferenced by the name test below.
    VELMORA_ASSERT(actionDeclarationElement);
    VELMORA_ASSERT(0 == strcmp(actionDeclarationElement->name(), SeedParserStrings::actionDeclaration));

    const ReaderScope scope;
    const WStringPtr& id = ReadText(*scope, actionDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr& actionText = ReadText(*scope, actionDeclarationElement, SeedParserStrings::actionText);
    const SourceTexts source = ReadSourceTexts(*scope, actionDeclarationElement);

    // The sequence element is optional. Without it both default sequences are null, the same
    // result as when the element is there but lacks the attribute.
    SeedXmlNode* sequences =
        SeedReaderUtil::GetSingleChild(actionDeclarationElement, SeedParserStrings::defaultActionSequence);
    const WStringPtr& defaultInstallSequence =
        sequences ? ReadText(*scope, sequences, SeedParserStrings::installAttribute) : NoText;
    const WStringPtr& defaultUninstallSequence =
        sequences ? ReadText(*scope, sequences, SeedParserStrings::uninstallAttribute) : NoText;

    // The declaration copies both lists: they are filled in borrowed scratch lists.
    SeedReaderUtil::ScratchList<IParamData> params;
    ReadParamData(*scope, actionDeclarationElement, params.Items());
    SeedReaderUtil::ScratchList<IOutputData> outputs;
    // With true, a single empty `output` tag is accepted and yields an empty, non-null list, so
    // the declaration can tell "no outputs" from "nothing said about outputs".
    const bool hasOutputs = ReadOutputData(*scope, actionDeclarationElement, true, outputs.Items());

    // Computed once per seed: every declaration of it shares the folder.
    const WStringPtr sourceFolder = SeedFolderOf(seedPath);

    // The folder keeps its trailing separator: for "/a/b/seed.xml" the last one is at index 4, so
    // the first 5 characters, "/a/b/", are taken. An empty seed path gives a null folder.
    return SeedArena::MakeShared<ActionDeclaration>(
        sourceDU, id, actionText, *source.sourceName, *source.sourceType, sourceFolder,
        *source.executeEntryPoint, *source.rollbackEntryPoint, *source.cleanupEntryPoint,
        defaultInstallSequence, defaultUninstallSequence, params.View(),
        hasOutputs ? outputs.View() : ElementListPtr<IOutputData>());
}

// Copies the handles out of the borrowed texts, so the returned data stays valid after the scope,
// and perhaps its pool, is gone.
SourceData GetSourceData(SeedXmlNode* declarationElement)
{
    const ReaderScope scope;
    const SourceTexts texts = ReadSourceTexts(*scope, declarationElement);
    SourceData data;
    data.sourceName = *texts.sourceName;
    data.sourceType = *texts.sourceType;
    data.executeEntryPoint = *texts.executeEntryPoint;
    data.rollbackEntryPoint = *texts.rollbackEntryPoint;
    data.cleanupEntryPoint = *texts.cleanupEntryPoint;
    return data;
}

// Returns a list of its own instead of a scratch list, since the caller keeps it. It is never
// null: without `param` children it is empty.
ElementListPtr<IParamData> GetParamData(SeedXmlNode* declarationElement)
{
    const ReaderScope scope;
    const ElementListPtr<IParamData> params = boost::make_shared<ElementList<IParamData>>();
    ReadParamData(*scope, declarationElement, *params);
    return params;
}

// Like GetParamData, gives an empty list and not null when there are no `arg` children.
ElementListPtr<IArgData> GetArgData(SeedXmlNode* invokeElement)
{
    const ReaderScope scope;
    const ElementListPtr<IArgData> args = boost::make_shared<ElementList<IArgData>>();
    ReadArgData(*scope, invokeElement, *args);
    return args;
}

// Here null carries meaning: it says that the element has no `output` at all. Callers must test
// the pointer before they use the list.
ElementListPtr<IOutputData> GetOutputData(SeedXmlNode* element, bool isDeclarationElement)
{
    const ReaderScope scope;
    const ElementListPtr<IOutputData> outputs = boost::make_shared<ElementList<IOutputData>>();
    return ReadOutputData(*scope, element, isDeclarationElement, *outputs) ? outputs
                                                                           : ElementListPtr<IOutputData>();
}

boost::shared_ptr<IPropertyElement> GetPropertyElement(SeedXmlNode* propertyElement,
                                                       const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(propertyElement);
    VELMORA_ASSERT(0 == strcmp(propertyElement->name(), SeedParserStrings::property));

    const ReaderScope scope;
    const WStringPtr& id = ReadText(*scope, propertyElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr& value = ReadText(*scope, propertyElement, SeedParserStrings::value);
    // Only presence is asserted, so a property may be set to an empty text, but the attribute
    // cannot be left out.
    VELMORA_ASSERT(value);
    return SeedArena::MakeShared<PropertyElement>(sourceDU, id, value);
}

boost::shared_ptr<IPropertyDeclaration> GetPropertyDeclaration(
    SeedXmlNode* propertyDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(propertyDeclarationElement);
    VELMORA_ASSERT(0 == strcmp(propertyDeclarationElement->name(), SeedParserStrings::propertyDeclaration));

    const ReaderScope scope;
    const WStringPtr& id = ReadText(*scope, propertyDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    // Only the id is required. The other five texts are passed as null when their attribute is
    // absent, so their defaults are not decided here.
    return SeedArena::MakeShared<PropertyDeclaration>(
        id, ReadText(*scope, propertyDeclarationElement, SeedParserStrings::hidden),
        ReadText(*scope, propertyDeclarationElement, SeedParserStrings::isMutable),
        ReadText(*scope, propertyDeclarationElement, SeedParserStrings::local),
        ReadText(*scope, propertyDeclarationElement, SeedParserStrings::description),
        ReadText(*scope, propertyDeclarationElement, SeedParserStrings::defaultValue));
}

// Reads one condition and, through getConditionOperator, the operator nested in it. No attribute
// is required or checked here; absent ones reach the Condition as null.
boost::shared_ptr<ICondition> getCondition(SeedXmlNode* conditionElement)
{
    VELMORA_ASSERT(conditionElement);
    VELMORA_ASSERT(0 == strcmp(conditionElement->name(), SeedParserStrings::condition));

    // This overload returns by value and needs no scope: it uses the current scope's pool when the
    // thread has one and otherwise decodes a fresh string.
    const WStringPtr property = ReadText(conditionElement, SeedParserStrings::property);
    const WStringPtr value = ReadText(conditionElement, SeedParserStrings::value);
    const WStringPtr casesensitive = ReadText(conditionElement, SeedParserStrings::casesensitive);
    const WStringPtr trim = ReadText(conditionElement, SeedParserStrings::trim);
    const WStringPtr isset = ReadText(conditionElement, SeedParserStrings::isset);
    const WStringPtr istrue = ReadText(conditionElement, SeedParserStrings::istrue);
    const WStringPtr isfalse = ReadText(conditionElement, SeedParserStrings::isfalse);

    // Stays null when there is no child. A condition placed directly inside a condition also ends
    // up null, since getConditionOperator knows only and, or and not, and logs other names.
    boost::shared_ptr<IConditionOperator> nested;
    if (SeedXmlNode* child = SeedReaderUtil::GetSingleChild(conditionElement, ""))
        nested = getConditionOperator(child);
    return SeedArena::MakeShared<Condition>(property, value, casesensitive, trim, isset, istrue, isfalse,
                                            nested);
}

// The nesting guard is a named local, so it still counts this level while the operands are built
// inside the return expressions. Conditions do not count themselves: for an `and` holding a `not`
// holding a condition with an `or`, the depth goes 1, 2, then 3 at the `or`. A temporary guard
// would be gone before the recursion began.
boost::shared_ptr<IConditionOperator> getConditionOperator(SeedXmlNode* conditionOperatorElement)
{
    VELMORA_ASSERT(conditionOperatorElement);
    // Every level of a nested condition passes through here.
    const SeedNestingGuard nesting(conditionOperatorElement->name());
    const char* name = conditionOperatorElement->name();
    if (0 == std::strcmp(name, SeedParserStrings::andOperator))
        return SeedArena::MakeShared<AndConditionOperator>(getConditionOperatables(conditionOperatorElement));
    if (0 == std::strcmp(name, SeedParserStrings::orOperator))
        return SeedArena::MakeShared<OrConditionOperator>(getConditionOperatables(conditionOperatorElement));
    // Takes a single operand, not a list. A `not` without a child fails the assertion in
    // getConditionOperatable, whereas an `and` or `or` without children gets an empty list.
    if (0 == std::strcmp(name, SeedParserStrings::notOperator))
        return SeedArena::MakeShared<NotConditionOperator>(
            getConditionOperatable(SeedReaderUtil::GetSingleChild(conditionOperatorElement, "")));
    // The null result lets each caller decide. An unknown element inside an `and` is reported
    // here, again by getConditionOperatable and once more by getConditionOperatables, which then
    // drops it.
    InstallLog::Error(std::string("getConditionOperator: Unexpected element: ") + name);
    return boost::shared_ptr<IConditionOperator>();
}

// Chooses by name: a condition is read directly and every other name goes to getConditionOperator,
// so null means the name was neither. Text and comment nodes must be filtered out beforehand.
boost::shared_ptr<IConditionOperatable> getConditionOperatable(SeedXmlNode* conditionOperatableElement)
{
    VELMORA_ASSERT(conditionOperatableElement);
    VELMORA_ASSERT_AS(conditionOperatableElement->type() == rapidxml::node_element,
                      "conditionOperatableElement->type () == rapidxml::node_element", L"");
    if (0 == std::strcmp(conditionOperatableElement->name(), SeedParserStrings::condition))
        return getCondition(conditionOperatableElement);
    const boost::shared_ptr<IConditionOperator> conditionOperator =
        getConditionOperator(conditionOperatableElement);
    if (!conditionOperator)
        InstallLog::Error(std::string("getConditionOperatable: Unexpected element: ") +
                          conditionOperatableElement->name());
    return conditionOperator;
}

// Collects the operands in document order. The list is never null, but it may be shorter than the
// number of child elements: one known and one unknown child give one operand.
ElementListPtr<IConditionOperatable> getConditionOperatables(SeedXmlNode* element)
{
    VELMORA_ASSERT(element);
    const ElementListPtr<IConditionOperatable> operands =
        SeedArena::MakeShared<ElementList<IConditionOperatable>>();
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
        // Skips text and comments between the operands, which would fail the node type assertion
        // in getConditionOperatable.
        if (!IsElement(child))
            continue;
        const boost::shared_ptr<IConditionOperatable> operand = getConditionOperatable(child);
        if (operand)
            operands->push_back(operand);
        else
            InstallLog::Error(std::string("getConditionOperatables: Unexpected element: ") + child->name());
    }
    return operands;
}

// Reads a prerequisite that is either defined here by id or points elsewhere by ref. Incomplete
// attributes are logged and the object is still built from what was found. The source DU is not
// checked here but is asserted as soon as an action or property child is read.
boost::shared_ptr<IPrerequisite> getPrerequisite(SeedXmlNode* prerequisiteElement,
                                                 const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(prerequisiteElement);
    VELMORA_ASSERT(0 == strcmp(prerequisiteElement->name(), SeedParserStrings::prerequisite));

    const WStringPtr id = ReadText(prerequisiteElement, SeedParserStrings::id);
    const WStringPtr ref = ReadText(prerequisiteElement, SeedParserStrings::ref);
    WStringPtr prerequisiteType = ReadText(prerequisiteElement, SeedParserStrings::type);
    // An absent type stays null and is accepted. A present one is compared in lower case, so
    // "Warn" becomes "warn" and passes, while "info" fails the assertion.
    if (prerequisiteType)
    {
        // A new string is made because the text read may be shared through the pool; lowering it
        // in place would change every other element that holds the same text.
        prerequisiteType = boost::make_shared<std::wstring>(PocoWrapper::toLower(*prerequisiteType));
        VELMORA_ASSERT(*prerequisiteType == L"warn" || *prerequisiteType == L"error");
    }
    const WStringPtr reason = ReadText(prerequisiteElement, SeedParserStrings::reason);
    const WStringPtr description = ReadText(prerequisiteElement, SeedParserStrings::description);

    if (!id && !ref)
        InstallLog::Error(L"Prerequisite id or ref element must be set.");
    // Applies to definitions only, and either text is enough; a prerequisite with just a ref needs
    // neither.
    if (id && !reason && !description)
        InstallLog::Error(L"If prerequisite id is set, reason or description must also be set.");

    // Actions and properties share this one list in document order, while the condition is kept
    // apart.
    const ElementListPtr<IDUSeedElement> childElements = boost::make_shared<ElementList<IDUSeedElement>>();
    boost::shared_ptr<ICondition> conditionPtr;
    for (SeedXmlNode* child = prerequisiteElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (0 == std::strcmp(child->name(), SeedParserStrings::action))
            childElements->push_back(GetActionRef(child, sourceDU));
        else if (0 == std::strcmp(child->name(), SeedParserStrings::property))
            childElements->push_back(GetPropertyElement(child, sourceDU));
        else if (0 == std::strcmp(child->name(), SeedParserStrings::condition))
        {
            // At most one condition is allowed; several tests have to be combined under an
            // operator inside it.
            VELMORA_ASSERT(conditionPtr.get() == NULL);
            conditionPtr = getCondition(child);
        }
        else
            InstallLog::Error(std::string("getPrerequisite: Unexpected element: ") + child->name());
    }
    // Can be judged only after the loop, since the condition may stand anywhere among the
    // children. A prerequisite with only a ref may go without one.
    if (id && !conditionPtr)
        InstallLog::Error(L"getPrerequisite: No condition found on prerequisite, id: " + *id);

    return SeedArena::MakeShared<Prerequisite>(id, ref, prerequisiteType, reason, description, childElements,
                                               conditionPtr);
}
