/*
 * Carries an action from its reference and declaration to its executor, and logs the run.
 * BuildActionArguments and BuildActionOutputs merge what the reference gives with what the
 * declaration declares; ExecuteAction picks the entry point for the mode and hands the run to the
 * executor registered for the source type; SetMappedOutput sends an output to the property bound
 * to it. LogActionRun writes the arguments and the properties they refer to, with some values
 * masked. The two Collect functions at the end gather the property ids in argument texts without
 * resolving them.
 */
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/SeedTypes.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/ActionExecuteData.h"
#include "properties/IArgProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/Property.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/DUID.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/sequencing/NativeActionExecutor.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <Poco/Mutex.h>

namespace
{
const int InfoLevel = 2;
const int WarnLevel = 3;
const int ErrorLevel = 4;

const wchar_t* const EngineFolderArgument = L"$velmora$folder";
const wchar_t* const HiddenValue = L"********";
// Compared with a lower-cased id, so it must itself be lower case.
const wchar_t* const EnvironmentPrefix = L"$env$";

using InstallModel::TextOrEmpty;

// An index of declarations by lower-cased id, filled once in the constructor; later changes to the
// list passed in do not show here. Only ASCII letters are folded.
class ActionDeclarationProvider final : public IActionDeclarationProvider
{
  public:
    explicit ActionDeclarationProvider(
        const boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>>&
            declarations)
    {
        // A null list is allowed and gives a provider that finds nothing.
        if (!declarations)
            return;
        // When two ids differ at most in ASCII letter case, the later declaration replaces the
        // earlier one. A declaration must have an id, as it is dereferenced unchecked.
        for (const boost::shared_ptr<InstallModel::IActionDeclaration>& declaration : *declarations)
            m_declarations[ToLowerAscii(*declaration->GetId())] = declaration;
    }

    // The object model plays no part in the answer, and null stands for an unknown id.
    boost::shared_ptr<InstallModel::IActionDeclaration> GetActionDeclaration(
        const std::wstring& actionId, ObjectModel::ObjectModel) override
    {
        const auto found = m_declarations.find(ToLowerAscii(actionId));
        return found == m_declarations.end() ? boost::shared_ptr<InstallModel::IActionDeclaration>()
                                             : found->second;
    }

  private:
    std::map<std::wstring, boost::shared_ptr<InstallModel::IActionDeclaration>> m_declarations;
};

/// The value text of one property in the action-run dump.
std::wstring DumpValue(const std::wstring& id, const boost::shared_ptr<IPropertyProvider>& provider,
                       const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
{
    // Existence is tested before hiding, so a hidden property that is missing is still reported as
    // missing.
    const boost::shared_ptr<Property> property = provider->getProperty(id);
    if (!property)
        return L"*** DOES NOT EXIST ***";
    // Ids that start with a dollar sign are settled here without asking for attributes.
    // "$ENV$Path" is lower-cased to "$env$path", begins with the prefix and is masked; other such
    // ids show their value.
    if (StartsWithDollar(id))
    {
        // The environment may hold credentials (tokens, passwords); the log is kept.
        if (ToLowerAscii(id).rfind(EnvironmentPrefix, 0) == 0)
            return HiddenValue;
        return property->GetValue();
    }
    if (PropertyUtil::IsHiddenProperty(attributes, id))
        return HiddenValue;
    return property->GetValue();
}

/// The texts between "[" and "]" of every argument value, trimmed and lower-cased;
/// the literal bracket reference "[" is kept only when asked.
boost::shared_ptr<PropertyIdSet> CollectArgumentPropertyIds(
    const InstallModel::ElementListPtr<InstallModel::IArgData>& arguments, bool keepLiteralBracket)
{
    // The result is never null: no argument list gives an empty set.
    boost::shared_ptr<PropertyIdSet> ids(new PropertyIdSet);
    if (!arguments)
        return ids;
    for (const boost::shared_ptr<InstallModel::IArgData>& argument : *arguments)
    {
        const std::wstring value = TextOrEmpty(argument->GetValue());
        std::wstring::size_type open = value.find(L'[');
        while (open != std::wstring::npos)
        {
            // The search starts after the opening bracket and takes the first closing one, so
            // "[[]" yields the text "[", the literal bracket reference.
            const std::wstring::size_type close = value.find(L']', open + 1);
            // An opening bracket without a closing one ends the scan of this value only; ids found
            // before it are kept and the next argument is read.
            if (close == std::wstring::npos)
                break;
            std::wstring id = value.substr(open + 1, close - open - 1);
            TrimBlanks(id);
            // An empty id names no property; passed on, it would fail the resolvers'
            // assertion on empty ids and end the run over a seed's "[]".
            if (!id.empty() && (keepLiteralBracket || id != L"["))
                ids->insert(ToLowerAscii(id));
            // Going on after the closing bracket keeps the pairs apart: "[A];[ b ]" gives "a" and
            // "b".
            open = value.find(L'[', close + 1);
        }
    }
    return ids;
}
} // namespace

// ---- Declaration provider

boost::shared_ptr<IActionDeclarationProvider> CreateActionDeclarationProvider(
    const boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>>& declarations)
{
    return boost::shared_ptr<IActionDeclarationProvider>(new ActionDeclarationProvider(declarations));
}

// ---- Execution

int ExecuteAction(const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration,
                  EntryPointType mode, const boost::shared_ptr<IActionContext>& context)
{
    VELMORA_ASSERT(actionDeclaration.get() != NULL);
    VELMORA_ASSERT(context);

    // Stays null when the mode is out of range or the declaration has no entry point for it; both
    // cases end at the same check below.
    InstallModel::WStringPtr entryPoint;
    const int modeValue = static_cast<int>(mode);
    // The enum may hold a value outside its enumerators after a cast, and the switch has no
    // default, so the range is tested first.
    if (modeValue < 0 || modeValue > 2)
    {
        InstallLog::Error(L"ExecuteAction: unrecognized entry point type");
    }
    else
    {
        switch (mode)
        {
        case EntryPointType::Execute:
            entryPoint = actionDeclaration->GetExecuteEntryPoint();
            InstallLog::Info(L"Performing action in EXECUTE mode.");
            break;
        case EntryPointType::Rollback:
            entryPoint = actionDeclaration->GetRollbackEntryPoint();
            InstallLog::Info(L"Performing action in ROLLBACK mode.");
            break;
        case EntryPointType::Cleanup:
            entryPoint = actionDeclaration->GetCleanupEntryPoint();
            if (entryPoint)
                InstallLog::Warn(L"Attempting cleanup (even though not quite implemented yet -- need to pass "
                                 L"in cleanup data)");
            break;
        }
    }
    // The result is Failure although nothing was run, and none of the outcome lines below is
    // logged. A caller cannot tell this from a failed action by the result alone.
    if (!entryPoint)
    {
        InstallLog::Info(L"No entry point - action skipped.");
        return ActionResult::Failure;
    }

    const std::wstring id = TextOrEmpty(actionDeclaration->GetId());
    const std::wstring sourceName = TextOrEmpty(actionDeclaration->GetSourceName());
    const std::wstring sourceType = TextOrEmpty(actionDeclaration->GetSourceType());
    const std::wstring sourceFolder = TextOrEmpty(actionDeclaration->GetSourceFolder());
    const boost::shared_ptr<RevisionedID> sourceDU = actionDeclaration->GetSourceDU();
    // A null or empty source DU gives an empty object model, and the action still runs.
    const std::wstring objectModel =
        sourceDU && !sourceDU->IsEmpty() ? sourceDU->ObjectModel() : std::wstring();
    const boost::shared_ptr<IActionExecuteData> data(
        new ActionExecuteData(id, sourceType, sourceName, *entryPoint, objectModel));

    InstallLog::Info(L"  Action id:         " + id);
    InstallLog::Info(L"  Source name:       " + sourceName);
    InstallLog::Info(L"  Source type:       " + sourceType);
    InstallLog::Info(L"  Source entry pt:   " + *entryPoint);
    InstallLog::Info(L"  Action source dir: " + sourceFolder);
    InstallLog::Info(L"  Action model:      " + objectModel);

    const int result = ExecuteActionWithExecutor(context, data);
    // The switch only chooses the log line and its level. The executor's result is returned
    // unchanged, even a value that none of the cases knows.
    switch (result)
    {
    case ActionResult::Success:
        context->Log(InfoLevel, L"*** Action returned success.");
        break;
    case ActionResult::Failure:
        context->Log(ErrorLevel, L"*** Action failed.");
        break;
    case ActionResult::Rollback:
        context->Log(WarnLevel, L"*** Action result: rollback.");
        break;
    case ActionResult::UnsupportedType:
        context->Log(ErrorLevel, L"*** Action result: unsupported type.");
        break;
    default:
        context->Log(ErrorLevel, L"*** Action result: unknown.");
        break;
    }
    return result;
}

int ExecuteActionWithExecutor(const boost::shared_ptr<IActionContext>& context,
                              const boost::shared_ptr<IActionExecuteData>& data)
{
    VELMORA_ASSERT(context);
    VELMORA_ASSERT(data);
    // Set from the context on every call, before the executor is looked up and run. A context
    // without this argument sets an empty folder, so no folder from an earlier run stays in force.
    SetActionExecutorEngineFolder(TextOrEmpty(context->GetArgument(EngineFolderArgument)));
    const std::wstring sourceType = TextOrEmpty(data->GetSourceType());
    const boost::shared_ptr<IActionExecutor> executor = GetActionExecutorRegistry()->GetExecutor(sourceType);
    // An unregistered source type gives Failure; UnsupportedType can come only from an executor.
    if (!executor)
    {
        InstallLog::Error(PocoWrapper::format(L"Couldn't find source type '%s'", sourceType));
        return ActionResult::Failure;
    }
    InstallLog::Info(std::string("ExecuteAction: calling actionExecutor->ExecuteAction()"));
    return executor->ExecuteAction(context, data);
}

// ---- Binding arguments and outputs

boost::shared_ptr<ActionArgumentMap> BuildActionArguments(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration)
{
    VELMORA_ASSERT(actionRef);
    VELMORA_ASSERT(actionDeclaration);
    // If the reference gives A=1 and X=2, and the declaration has A, B with default 5 and C
    // without default, the map ends as A=1, B=5, X=2, with one error logged for C and one for X.
    // Neither error stops the binding, and the caller learns of them only from the log.
    boost::shared_ptr<ActionArgumentMap> arguments(new ActionArgumentMap);
    // A name given twice keeps its last value. The reference's list must not be null, even when
    // there are no arguments.
    for (const boost::shared_ptr<InstallModel::IArgData>& argument : *actionRef->GetArgs())
        (*arguments)[TextOrEmpty(argument->GetName())] = TextOrEmpty(argument->GetValue());

    std::set<std::wstring> declared;
    for (const boost::shared_ptr<InstallModel::IParamData>& parameter : *actionDeclaration->GetParams())
    {
        const std::wstring name = TextOrEmpty(parameter->GetName());
        declared.insert(name);
        // A value from the reference wins over the default even when it is empty, because only the
        // presence of the name is tested.
        if (arguments->count(name) != 0)
            continue;
        // A default that is present but empty is still a default; only a null one logs the error
        // and leaves the name out of the map.
        if (const InstallModel::WStringPtr defaultValue = parameter->GetDefault())
            (*arguments)[name] = *defaultValue;
        else
            InstallLog::Error(L"No value or default for argument: " + name);
    }
    // Extra arguments are reported but stay in the map, so the action can still receive them.
    for (const auto& argument : *arguments)
    {
        if (declared.count(argument.first) == 0)
            InstallLog::Error(L"Extra arg found: " + argument.first);
    }
    return arguments;
}

boost::shared_ptr<ActionOutputMap> BuildActionOutputs(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration)
{
    VELMORA_ASSERT(actionRef);
    VELMORA_ASSERT(actionDeclaration);
    // An output without a property id is bound to the property of its own id.
    const auto boundProperty = [](const boost::shared_ptr<InstallModel::IOutputData>& output) {
        // An empty property text is treated like an absent one.
        const InstallModel::WStringPtr property = output->GetProperty();
        return property && !property->empty() ? *property : TextOrEmpty(output->GetId());
    };

    boost::shared_ptr<ActionOutputMap> outputs(new ActionOutputMap);
    // Unlike the declaration's list below, the reference's list may be missing; every output then
    // gets its declared binding.
    if (const InstallModel::ElementListPtr<InstallModel::IOutputData> bindings = actionRef->GetOutputs())
    {
        for (const boost::shared_ptr<InstallModel::IOutputData>& binding : *bindings)
            (*outputs)[TextOrEmpty(binding->GetId())] = boundProperty(binding);
    }

    const InstallModel::ElementListPtr<InstallModel::IOutputData> defaultDataList =
        actionDeclaration->GetOutputs();
    // The declaration must have an output list, which HasOutputData tells beforehand; an empty
    // list is enough.
    VELMORA_ASSERT(defaultDataList);
    std::set<std::wstring> declared;
    for (const boost::shared_ptr<InstallModel::IOutputData>& output : *defaultDataList)
    {
        const std::wstring id = TextOrEmpty(output->GetId());
        declared.insert(id);
        // The reference's binding comes first and is not overwritten. If it binds Result to MyProp
        // and the declaration lists Result and Code, both without a property, the map is Result to
        // MyProp and Code to Code.
        if (outputs->count(id) == 0)
            (*outputs)[id] = boundProperty(output);
    }
    // An undeclared id is only logged; it stays in the map, so SetMappedOutput still accepts it.
    for (const auto& output : *outputs)
    {
        if (declared.count(output.first) == 0)
            InstallLog::Error(L"Extra output id found: " + output.first);
    }
    return outputs;
}

boost::shared_ptr<std::wstring> LookupOutputPropertyId(const std::wstring& outputId,
                                                       const boost::shared_ptr<ActionOutputMap>& outputMap)
{
    VELMORA_ASSERT(outputMap);
    const auto found = outputMap->find(outputId);
    if (found == outputMap->end())
        return boost::shared_ptr<std::wstring>();
    // A copy, so the caller's text does not depend on the map. Null means an unknown output id,
    // which an empty text would not make clear.
    return boost::shared_ptr<std::wstring>(new std::wstring(found->second));
}

void SetMappedOutput(IActionContext& context, const boost::shared_ptr<ActionOutputMap>& outputMap,
                     const std::wstring& outputId, const std::wstring& value)
{
    const boost::shared_ptr<std::wstring> propertyId = LookupOutputPropertyId(outputId, outputMap);
    // The value is dropped and the context is left alone. The function returns nothing, so the
    // action does not learn of it.
    if (!propertyId)
    {
        InstallLog::Error(L"Action is trying to set an invalid output id: " + outputId);
        return;
    }
    // The context is given the bound property's id, not the output id the action used.
    context.SetOutput(*propertyId, value);
}

// ---- The action-run dump

void LogActionRun(const std::wstring& actionId, const std::wstring& scope,
                  const boost::shared_ptr<ActionArgumentMap>& arguments,
                  const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                  const boost::shared_ptr<IPropertyProvider>& provider,
                  const boost::shared_ptr<IPropertyResolver>& resolver,
                  const boost::shared_ptr<IPropertyAttributeProvider>& attributes,
                  const boost::shared_ptr<ILogger>& logger)
{
    VELMORA_ASSERT(arguments);
    VELMORA_ASSERT(provider);
    VELMORA_ASSERT(resolver);
    VELMORA_ASSERT(logger);

    std::wstring heading = L"Running action: " + actionId;
    if (!scope.empty())
        heading += L" (" + scope + L")";
    // Coordinates 0, 2, 1 give a heading that ends in "<0, 2, 1>". Null coordinates fail the
    // assertion in JoinCoordinateIndices, as this function does not test them itself.
    heading += L" <" + JoinCoordinateIndices(coordinates, L", ") + L">";
    logger->Log(InfoLevel, heading);

    logger->Log(InfoLevel, L"  Action args:");
    // Gathered over all arguments first, so that a property used by several of them is listed
    // once.
    PropertyIdSet ids;
    for (const auto& argument : *arguments)
    {
        // The argument text is logged as it stands in the map, with its references unexpanded.
        // Their values appear only in the second list, where DumpValue can mask them.
        logger->Log(InfoLevel,
                    L"    " + PocoWrapper::format(L"%10s", argument.first) + L": " + argument.second);
        // The ids are resolved in the scope here, so the provider below is asked for the resolved
        // id and not for the text between the brackets.
        const boost::shared_ptr<std::vector<std::wstring>> referenced =
            RawArgFormatter::ResolvePropertyId(argument.second, scope, resolver);
        ids.insert(referenced->begin(), referenced->end());
    }
    // Without references the heading of the property list is left out as well.
    if (ids.empty())
        return;
    logger->Log(InfoLevel, L"  Action properties:");
    for (const std::wstring& id : ids)
        logger->Log(InfoLevel,
                    L"    " + PocoWrapper::format(L"%10s", id) + L": " + DumpValue(id, provider, attributes));
}

boost::shared_ptr<PropertyIdSet> CollectActionArgumentPropertyIds(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef)
{
    VELMORA_ASSERT(actionRef);
    // The literal bracket is dropped for actions: "[[]x[Name]" gives only "name".
    return CollectArgumentPropertyIds(actionRef->GetArgs(), false);
}

boost::shared_ptr<PropertyIdSet> CollectDialogArgumentPropertyIds(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef)
{
    VELMORA_ASSERT(dialogRef);
    // Dialogs keep the literal bracket: "[[]x[Name]" gives "[" and "name".
    return CollectArgumentPropertyIds(dialogRef->GetArgs(), true);
}
