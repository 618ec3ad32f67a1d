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
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/detail/SeedNestingGuard.h"
#include "model/detail/SeedParserStrings.h"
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
/// The `entryPoint` of the first child of that name; null when either is absent.
WStringPtr GetEntryPoint(SeedXmlNode* sourceElement, const char* childName)
{
    SeedXmlNode* child = GetSingleChildElement(sourceElement, childName);
    return child ? GetAttributeValue(child, SeedParserStrings::entryPoint) : WStringPtr();
}
} // namespace

boost::shared_ptr<IActionRef> GetActionRef(SeedXmlNode* actionRefElement,
                                           const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(actionRefElement);
    VELMORA_ASSERT(0 == strcmp(actionRefElement->name(), SeedParserStrings::action));

    const WStringPtr id = GetAttributeValue(actionRefElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr actionText = GetAttributeValue(actionRefElement, SeedParserStrings::actionText);
    const ElementListPtr<IArgData> args = GetArgData(actionRefElement);
    const ElementListPtr<IOutputData> outputs = GetOutputData(actionRefElement, false);
    return boost::make_shared<ActionRef>(sourceDU, id, actionText, args, outputs);
}

boost::shared_ptr<IActionDeclaration> GetActionDeclaration(SeedXmlNode* actionDeclarationElement,
                                                           const boost::shared_ptr<RevisionedID>& sourceDU,
                                                           const std::wstring& seedPath)
{
    VELMORA_ASSERT(sourceDU);
    // Not reached through the seed readers, which pass only present elements; it keeps a
    // null element from being dereferenced by the name test below.
    VELMORA_ASSERT(actionDeclarationElement);
    VELMORA_ASSERT(0 == strcmp(actionDeclarationElement->name(), SeedParserStrings::actionDeclaration));

    const WStringPtr id = GetAttributeValue(actionDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr actionText = GetAttributeValue(actionDeclarationElement, SeedParserStrings::actionText);
    const SourceData source = GetSourceData(actionDeclarationElement);

    WStringPtr defaultInstallSequence;
    WStringPtr defaultUninstallSequence;
    if (SeedXmlNode* sequences =
            GetSingleChildElement(actionDeclarationElement, SeedParserStrings::defaultActionSequence))
    {
        defaultInstallSequence = GetAttributeValue(sequences, SeedParserStrings::installAttribute);
        defaultUninstallSequence = GetAttributeValue(sequences, SeedParserStrings::uninstallAttribute);
    }

    const ElementListPtr<IParamData> params = GetParamData(actionDeclarationElement);
    const ElementListPtr<IOutputData> outputs = GetOutputData(actionDeclarationElement, true);

    WStringPtr sourceFolder;
    if (!seedPath.empty())
        sourceFolder = boost::make_shared<std::wstring>(PocoWrapper::Path(seedPath).parent().toString());

    return boost::make_shared<ActionDeclaration>(
        sourceDU, id, actionText, source.sourceName, source.sourceType, sourceFolder,
        source.executeEntryPoint, source.rollbackEntryPoint, source.cleanupEntryPoint, defaultInstallSequence,
        defaultUninstallSequence, params, outputs);
}

SourceData GetSourceData(SeedXmlNode* declarationElement)
{
    VELMORA_ASSERT(declarationElement);
    SeedXmlNode* sourceElement = GetSingleChildElement(declarationElement, SeedParserStrings::source);
    VELMORA_ASSERT(sourceElement);

    SourceData data;
    const WStringPtr sourceName = GetAttributeValue(sourceElement, SeedParserStrings::name);
    VELMORA_ASSERT_TEXT(sourceName);
    const WStringPtr sourceType = GetAttributeValue(sourceElement, SeedParserStrings::type);
    VELMORA_ASSERT_TEXT(sourceType);
    data.sourceName = sourceName;
    data.sourceType = sourceType;
    data.executeEntryPoint = GetEntryPoint(sourceElement, SeedParserStrings::execute);
    data.rollbackEntryPoint = GetEntryPoint(sourceElement, SeedParserStrings::rollback);
    data.cleanupEntryPoint = GetEntryPoint(sourceElement, SeedParserStrings::cleanup);
    return data;
}

ElementListPtr<IParamData> GetParamData(SeedXmlNode* declarationElement)
{
    VELMORA_ASSERT(declarationElement);
    const ElementListPtr<IParamData> params = boost::make_shared<ElementList<IParamData>>();
    for (SeedXmlNode* child = declarationElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::param))
            continue;
        const WStringPtr name = GetAttributeValue(child, SeedParserStrings::name);
        VELMORA_ASSERT_TEXT(name);
        params->push_back(boost::make_shared<ParamData>(
            name, GetAttributeValue(child, SeedParserStrings::defaultAttribute)));
    }
    return params;
}

ElementListPtr<IArgData> GetArgData(SeedXmlNode* invokeElement)
{
    VELMORA_ASSERT(invokeElement);
    const ElementListPtr<IArgData> args = boost::make_shared<ElementList<IArgData>>();
    for (SeedXmlNode* child = invokeElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::arg))
            continue;
        const WStringPtr name = GetAttributeValue(child, SeedParserStrings::name);
        VELMORA_ASSERT_TEXT(name);
        // A missing value is the record's own assertion.
        args->push_back(
            boost::make_shared<ArgData>(name, GetAttributeValue(child, SeedParserStrings::value)));
    }
    return args;
}

ElementListPtr<IOutputData> GetOutputData(SeedXmlNode* element, bool isDeclarationElement)
{
    VELMORA_ASSERT(element);
    // A declaration may say "no outputs" with one empty `output` first and alone; that
    // gives an empty list, where no `output` at all gives none.
    bool foundEmptyOutputTag = false;
    bool firstOutputTag = true;
    ElementListPtr<IOutputData> outputs;
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
        if (!IsElementNamed(child, SeedParserStrings::output))
            continue;
        const WStringPtr id = GetAttributeValue(child, SeedParserStrings::id);
        WStringPtr property = GetAttributeValue(child, SeedParserStrings::property);
        if (id || property)
        {
            VELMORA_ASSERT(!foundEmptyOutputTag);
            VELMORA_ASSERT_TEXT(id);
            if (!property)
                property = id;
            if (!outputs)
                outputs = boost::make_shared<ElementList<IOutputData>>();
            outputs->push_back(boost::make_shared<OutputData>(id, property));
        }
        else
        {
            VELMORA_ASSERT(!foundEmptyOutputTag);
            VELMORA_ASSERT(isDeclarationElement);
            VELMORA_ASSERT(firstOutputTag);
            foundEmptyOutputTag = true;
        }
        firstOutputTag = false;
    }
    if (foundEmptyOutputTag)
        return boost::make_shared<ElementList<IOutputData>>();
    return outputs;
}

boost::shared_ptr<IPropertyElement> GetPropertyElement(SeedXmlNode* propertyElement,
                                                       const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(propertyElement);
    VELMORA_ASSERT(0 == strcmp(propertyElement->name(), SeedParserStrings::property));

    const WStringPtr id = GetAttributeValue(propertyElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr value = GetAttributeValue(propertyElement, SeedParserStrings::value);
    VELMORA_ASSERT(value);
    return boost::make_shared<PropertyElement>(sourceDU, id, value);
}

boost::shared_ptr<IPropertyDeclaration> GetPropertyDeclaration(
    SeedXmlNode* propertyDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(propertyDeclarationElement);
    VELMORA_ASSERT(0 == strcmp(propertyDeclarationElement->name(), SeedParserStrings::propertyDeclaration));

    const WStringPtr id = GetAttributeValue(propertyDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    return boost::make_shared<PropertyDeclaration>(
        id, GetAttributeValue(propertyDeclarationElement, SeedParserStrings::hidden),
        GetAttributeValue(propertyDeclarationElement, SeedParserStrings::isMutable),
        GetAttributeValue(propertyDeclarationElement, SeedParserStrings::local),
        GetAttributeValue(propertyDeclarationElement, SeedParserStrings::description),
        GetAttributeValue(propertyDeclarationElement, SeedParserStrings::defaultValue));
}

boost::shared_ptr<ICondition> getCondition(SeedXmlNode* conditionElement)
{
    VELMORA_ASSERT(conditionElement);
    VELMORA_ASSERT(0 == strcmp(conditionElement->name(), SeedParserStrings::condition));

    const WStringPtr property = GetAttributeValue(conditionElement, SeedParserStrings::property);
    const WStringPtr value = GetAttributeValue(conditionElement, SeedParserStrings::value);
    const WStringPtr casesensitive = GetAttributeValue(conditionElement, SeedParserStrings::casesensitive);
    const WStringPtr trim = GetAttributeValue(conditionElement, SeedParserStrings::trim);
    const WStringPtr isset = GetAttributeValue(conditionElement, SeedParserStrings::isset);
    const WStringPtr istrue = GetAttributeValue(conditionElement, SeedParserStrings::istrue);
    const WStringPtr isfalse = GetAttributeValue(conditionElement, SeedParserStrings::isfalse);

    boost::shared_ptr<IConditionOperator> nested;
    if (SeedXmlNode* child = GetSingleChildElement(conditionElement, ""))
        nested = getConditionOperator(child);
    return boost::make_shared<Condition>(property, value, casesensitive, trim, isset, istrue, isfalse,
                                         nested);
}

boost::shared_ptr<IConditionOperator> getConditionOperator(SeedXmlNode* conditionOperatorElement)
{
    VELMORA_ASSERT(conditionOperatorElement);
    // Every level of a nested condition passes through here.
    const SeedNestingGuard nesting(conditionOperatorElement->name());
    const char* name = conditionOperatorElement->name();
    if (0 == std::strcmp(name, SeedParserStrings::andOperator))
        return boost::make_shared<AndConditionOperator>(getConditionOperatables(conditionOperatorElement));
    if (0 == std::strcmp(name, SeedParserStrings::orOperator))
        return boost::make_shared<OrConditionOperator>(getConditionOperatables(conditionOperatorElement));
    if (0 == std::strcmp(name, SeedParserStrings::notOperator))
        return boost::make_shared<NotConditionOperator>(
            getConditionOperatable(GetSingleChildElement(conditionOperatorElement, "")));
    InstallLog::Error(std::string("getConditionOperator: Unexpected element: ") + name);
    return boost::shared_ptr<IConditionOperator>();
}

boost::shared_ptr<IConditionOperatable> getConditionOperatable(SeedXmlNode* conditionOperatableElement)
{
    VELMORA_ASSERT(conditionOperatableElement);
    // clang-format off
    VELMORA_ASSERT(conditionOperatableElement->type () == rapidxml::node_element);
    // clang-format on
    if (0 == std::strcmp(conditionOperatableElement->name(), SeedParserStrings::condition))
        return getCondition(conditionOperatableElement);
    const boost::shared_ptr<IConditionOperator> conditionOperator =
        getConditionOperator(conditionOperatableElement);
    if (!conditionOperator)
        InstallLog::Error(std::string("getConditionOperatable: Unexpected element: ") +
                          conditionOperatableElement->name());
    return conditionOperator;
}

ElementListPtr<IConditionOperatable> getConditionOperatables(SeedXmlNode* element)
{
    VELMORA_ASSERT(element);
    const ElementListPtr<IConditionOperatable> operands =
        boost::make_shared<ElementList<IConditionOperatable>>();
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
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

boost::shared_ptr<IPrerequisite> getPrerequisite(SeedXmlNode* prerequisiteElement,
                                                 const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(prerequisiteElement);
    VELMORA_ASSERT(0 == strcmp(prerequisiteElement->name(), SeedParserStrings::prerequisite));

    const WStringPtr id = GetAttributeValue(prerequisiteElement, SeedParserStrings::id);
    const WStringPtr ref = GetAttributeValue(prerequisiteElement, SeedParserStrings::ref);
    WStringPtr prerequisiteType = GetAttributeValue(prerequisiteElement, SeedParserStrings::type);
    if (prerequisiteType)
    {
        prerequisiteType = boost::make_shared<std::wstring>(PocoWrapper::toLower(*prerequisiteType));
        VELMORA_ASSERT(*prerequisiteType == L"warn" || *prerequisiteType == L"error");
    }
    const WStringPtr reason = GetAttributeValue(prerequisiteElement, SeedParserStrings::reason);
    const WStringPtr description = GetAttributeValue(prerequisiteElement, SeedParserStrings::description);

    if (!id && !ref)
        InstallLog::Error(L"Prerequisite id or ref element must be set.");
    if (id && !reason && !description)
        InstallLog::Error(L"If prerequisite id is set, reason or description must also be set.");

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
            VELMORA_ASSERT(conditionPtr.get() == NULL);
            conditionPtr = getCondition(child);
        }
        else
            InstallLog::Error(std::string("getPrerequisite: Unexpected element: ") + child->name());
    }
    if (id && !conditionPtr)
        InstallLog::Error(L"getPrerequisite: No condition found on prerequisite, id: " + *id);

    return boost::make_shared<Prerequisite>(id, ref, prerequisiteType, reason, description, childElements,
                                            conditionPtr);
}
