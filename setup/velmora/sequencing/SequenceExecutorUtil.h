// Running one action: which entry point runs through which executor, the action
// declarations of a product, binding a reference's arguments and outputs against its
// declaration, and the dump written before an action runs. The executors and their
// registry are in IActionExecutor.h and ActionExecutorRegistry.h, the engine's plain
// action context in DefaultActionContext.h.
#pragma once

#include "properties/IActionContext.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/IActionExecutor.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class IActionExecuteData;
class IArgProvider;
class IProgressMonitor;
class IPropertyAttributeProvider;
class IPropertyBank;
class IPropertyProvider;
class IPropertyResolver;
class SeedElementCoordinates;

namespace InstallModel
{
class IActionDeclaration;
class IActionRef;
class IDialogRef2;
} // namespace InstallModel

/// Which entry point of a declaration ExecuteAction runs.
enum class EntryPointType : int
{
    Execute = 0,
    Rollback = 1,
    Cleanup = 2
};

/// Finds product-level action declarations by id.
class IActionDeclarationProvider
{
  public:
    virtual ~IActionDeclarationProvider() = default;
    /// The declaration whose id equals the given one with ASCII case folded; null when
    /// none. Logs nothing. The object model is not used.
    virtual boost::shared_ptr<InstallModel::IActionDeclaration> GetActionDeclaration(
        const std::wstring& actionId, ObjectModel::ObjectModel objectModel) = 0;
};

/// Keyed by ToLowerAscii of each id; a later declaration with the same id replaces the
/// earlier one. A null list gives an empty provider.
boost::shared_ptr<IActionDeclarationProvider> CreateActionDeclarationProvider(
    const boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>>& declarations);

/// Runs one entry point of a declaration through the executor of its source type and
/// returns the result unchanged. 1, without running anything, for a mode other than 0,
/// 1 or 2 and for an absent entry point. A null declaration fails the assertion
/// "actionDeclaration.get() != NULL". Catches nothing.
int ExecuteAction(const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration,
                  EntryPointType mode, const boost::shared_ptr<IActionContext>& context);

/// Hands the data to the executor registered for its source type; the context's
/// "$velmora$folder" is the engine folder the registry is built with. 1 (after an Error
/// line) when no executor has that type.
int ExecuteActionWithExecutor(const boost::shared_ptr<IActionContext>& context,
                              const boost::shared_ptr<IActionExecuteData>& data);

/// Name -> raw value, compared exactly.
typedef std::map<std::wstring, std::wstring> ActionArgumentMap;
/// Output id -> id of the property that receives it, compared exactly.
typedef std::map<std::wstring, std::wstring> ActionOutputMap;
/// Property ids, ordered.
typedef std::set<std::wstring> PropertyIdSet;

/// The reference's arguments, then each declared parameter it leaves out with its
/// default. A parameter without either logs "No value or default for argument: " and
/// stays out; an argument no parameter declares logs "Extra arg found: " and stays in.
boost::shared_ptr<ActionArgumentMap> BuildActionArguments(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration);

/// The reference's output bindings, then each declared output it leaves out with its
/// default property id (an output without a property id maps to itself). An output
/// the declaration does not list logs "Extra output id found: " and stays in. A
/// declaration without output list fails the assertion "defaultDataList".
boost::shared_ptr<ActionOutputMap> BuildActionOutputs(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef,
    const boost::shared_ptr<InstallModel::IActionDeclaration>& actionDeclaration);

/// The property id an output is bound to; null when the map does not hold the output id.
boost::shared_ptr<std::wstring> LookupOutputPropertyId(const std::wstring& outputId,
                                                       const boost::shared_ptr<ActionOutputMap>& outputMap);

/// Sets the output on the context under the property id the map binds it to. An output
/// id the map does not hold logs "Action is trying to set an invalid output id: " and the
/// id at Error level and sets nothing. What the output-mapping contexts do.
void SetMappedOutput(IActionContext& context, const boost::shared_ptr<ActionOutputMap>& outputMap,
                     const std::wstring& outputId, const std::wstring& value);

/// Writes, at level 2 to the logger, the action's id, scope and coordinates, its raw
/// arguments, and the value of each property they refer to. A value stays hidden
/// ("********") when the attribute provider says hidden, and for every "$env$" id;
/// other "$" ids show their values. Neither the "$debug" property nor anything else
/// reveals a hidden value.
void LogActionRun(const std::wstring& actionId, const std::wstring& scope,
                  const boost::shared_ptr<ActionArgumentMap>& arguments,
                  const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                  const boost::shared_ptr<IPropertyProvider>& provider,
                  const boost::shared_ptr<IPropertyResolver>& resolver,
                  const boost::shared_ptr<IPropertyAttributeProvider>& attributes,
                  const boost::shared_ptr<ILogger>& logger);

/// The property ids that the argument values enclose in "[" and "]", trimmed of blanks
/// and ASCII-lower-cased, as written (not resolved). "[[]", the literal bracket, names no
/// property here; an empty "[]" names none in either function.
boost::shared_ptr<PropertyIdSet> CollectActionArgumentPropertyIds(
    const boost::shared_ptr<InstallModel::IActionRef>& actionRef);
/// As CollectActionArgumentPropertyIds, except that "[[]" adds the id "[".
boost::shared_ptr<PropertyIdSet> CollectDialogArgumentPropertyIds(
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef);
