// Readers of the XML elements that DU seeds, product seeds and the feature and dialog
// readers share: actions and action declarations with their sources, parameters,
// arguments and outputs, property settings and declarations, conditions and
// prerequisites. They read one parsed element and build its seed element; they open
// no file.
//
// A structural fault (a required attribute missing or empty, a misplaced element) ends
// the process with the project assertion; the texts name the variable tested, as
// "id.get() != NULL" and "*id != L\"\"". Content that can be skipped is logged and
// skipped. Lists keep document order.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/IConditionOperatable.h"
#include "InstallModelImpl/IConditionOperator.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/SeedTypes.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <rapidxml/rapidxml.hpp>
#include <string>

/// The `source` child of a declaration: five texts, null where the seed has none.
struct SourceData
{
    InstallModel::WStringPtr sourceName;
    InstallModel::WStringPtr sourceType;
    InstallModel::WStringPtr executeEntryPoint;
    InstallModel::WStringPtr rollbackEntryPoint;
    InstallModel::WStringPtr cleanupEntryPoint;
};

typedef rapidxml::xml_node<char> SeedXmlNode;

/// An `action` element: required non-empty `id`, optional `actionText`, its `arg`
/// children and its `output` children (declaration mode off).
boost::shared_ptr<InstallModel::IActionRef> GetActionRef(SeedXmlNode* actionRefElement,
                                                         const boost::shared_ptr<RevisionedID>& sourceDU);

/// An `actionDeclaration` element. The declaration's source folder is the folder of
/// the seed file path (ending in a separator), null when the path is empty.
boost::shared_ptr<InstallModel::IActionDeclaration> GetActionDeclaration(
    SeedXmlNode* actionDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU,
    const std::wstring& seedPath);

/// The required `source` child of a declaration element.
SourceData GetSourceData(SeedXmlNode* declarationElement);

/// One record per `param` child; never null.
InstallModel::ElementListPtr<InstallModel::IParamData> GetParamData(SeedXmlNode* declarationElement);

/// One record per `arg` child; never null.
InstallModel::ElementListPtr<InstallModel::IArgData> GetArgData(SeedXmlNode* invokeElement);

/// The `output` children: null without any, an empty list after the one empty `output`
/// a declaration may hold, else one record per child.
InstallModel::ElementListPtr<InstallModel::IOutputData> GetOutputData(SeedXmlNode* element,
                                                                      bool isDeclarationElement);

/// A `property` setting: required non-empty `id` and required (possibly empty) `value`.
boost::shared_ptr<InstallModel::IPropertyElement> GetPropertyElement(
    SeedXmlNode* propertyElement, const boost::shared_ptr<RevisionedID>& sourceDU);

/// A `propertyDeclaration`: required non-empty `id`, the other attributes as written.
/// The source DU is checked, not stored.
boost::shared_ptr<InstallModel::IPropertyDeclaration> GetPropertyDeclaration(
    SeedXmlNode* propertyDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU);

/// A `condition` with its seven attributes and an optional nested operator (its first
/// element child).
boost::shared_ptr<InstallModel::ICondition> getCondition(SeedXmlNode* conditionElement);

/// An `and`, `or` or `not` element; empty (after an error line) for any other name.
boost::shared_ptr<InstallModel::IConditionOperator> getConditionOperator(
    SeedXmlNode* conditionOperatorElement);

/// A `condition` or an operator; empty (after an error line) for an unknown name.
boost::shared_ptr<InstallModel::IConditionOperatable> getConditionOperatable(
    SeedXmlNode* conditionOperatableElement);

/// The operands of an `and` or `or`: every element child that reads; never null.
InstallModel::ElementListPtr<InstallModel::IConditionOperatable> getConditionOperatables(
    SeedXmlNode* element);

/// A `prerequisite`: either a declaration (`id`, a `condition`, `action` and `property`
/// children) or a reference (`ref` only). A `type` is lower-cased and must be "warn" or
/// "error".
boost::shared_ptr<InstallModel::IPrerequisite> getPrerequisite(
    SeedXmlNode* prerequisiteElement, const boost::shared_ptr<RevisionedID>& sourceDU);
