// Running one action: result codes, the executors registered by source type, the
// engine's plain action context, binding a reference's arguments and outputs against
// its declaration, and the dump written before an action runs.
#pragma once

#include "properties/IActionContext.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/ActionEntryPoint.h"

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

/// The int an action executor returns. Any other value is passed on unchanged.
namespace ActionResult
{
enum Type : int
{
    Success = 0,
    Failure = 1,
    Rollback = 2,
    UnsupportedType = 3
};
} // namespace ActionResult

/// Which entry point of a declaration ExecuteAction runs.
enum class EntryPointType : int
{
    Execute = 0,
    Rollback = 1,
    Cleanup = 2
};

/// Where an action reports an error for the user; every engine context implements it
/// beside IActionContext. The meaning of the three values is set by the callers
/// outside the engine; the engine's own contexts ignore them, wrapping ones pass them on.
///
/// No virtual destructor: never destroyed through this type.
class IUserErrorHandler
{
  public:
    virtual void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) = 0;

  protected:
    IUserErrorHandler() = default;
    IUserErrorHandler(const IUserErrorHandler&) = default;
    IUserErrorHandler& operator=(const IUserErrorHandler&) = default;
    ~IUserErrorHandler() = default;
};

/// Runs the code an execute data names. Called synchronously on the thread that runs
/// the sequence; its result is handed back unchanged. What it throws reaches the caller.
class IActionExecutor
{
  public:
    virtual ~IActionExecutor() = default;
    virtual int ExecuteAction(boost::shared_ptr<IActionContext> context,
                              boost::shared_ptr<IActionExecuteData> data) = 0;
};

/// The executors by source type (exact, case-sensitive). One per process, built on the
/// first action with the engine folder of that action, kept until the process ends.
class ActionExecutorRegistry
{
  public:
    typedef std::map<std::wstring, boost::shared_ptr<IActionExecutor>> ExecutorMap;

    explicit ActionExecutorRegistry(const ExecutorMap& executors);

    /// The executor registered under exactly this source type; null when none. The
    /// lookup creates no entry.
    boost::shared_ptr<IActionExecutor> GetExecutor(const std::wstring& sourceType) const;

  private:
    ExecutorMap m_executors;
};

/// Keeps a copy of the folder as the process's engine folder.
void SetActionExecutorEngineFolder(const std::wstring& folder);
/// The process's registry. Logs "ActionExecutorRegistry not initialized." at Error
/// level on every call while the engine folder is empty, and goes on. The first call
/// builds the registry, with the "sharedlib" executor made for the engine folder of
/// that moment; later folders change nothing.
boost::shared_ptr<ActionExecutorRegistry> GetActionExecutorRegistry();

/// Makes the "sharedlib" executor for an engine folder.
typedef std::function<boost::shared_ptr<IActionExecutor>(const std::wstring& engineFolder)>
    NativeActionExecutorFactory;
/// For tests only (the engine never calls it): the factory the next build of the
/// registry uses for "sharedlib"; an empty one restores GetNativeActionExecutor.
/// Returns the factory it replaced.
NativeActionExecutorFactory SetNativeActionExecutorFactory(NativeActionExecutorFactory factory);
/// For tests only (the engine never calls it): forgets the registry and the engine
/// folder, so that the next action builds the registry anew.
void ResetActionExecutorRegistry();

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

/// The engine's plain action context: arguments expanded against a property bank in the
/// action's scope, outputs written to that bank, the cancel test asked of a progress
/// monitor. Has no user interface: errors for the user and Reserved are ignored.
///
/// Each argument is expanded once, at its first read, and kept (names compare exactly),
/// so a missing argument is logged once. Held by shared pointer; main thread only.
class DefaultActionContext final : public IActionContext, public IUserErrorHandler, public IRunCanceler
{
  public:
    /// The bank, argument provider, logger and resolver must not be null (assertions);
    /// the progress monitor may be.
    DefaultActionContext(const boost::shared_ptr<IArgProvider>& argProvider,
                         const boost::shared_ptr<ILogger>& logger,
                         const boost::shared_ptr<IPropertyBank>& propertyBank,
                         const boost::shared_ptr<IPropertyResolver>& resolver, const std::wstring& scope,
                         const boost::shared_ptr<IProgressMonitor>& progressMonitor);
    ~DefaultActionContext() = default;

    /// Passed unchanged to the logger.
    void Log(int level, const std::wstring& text) override;
    /// An argument the provider does not know logs "Attempt to read non-context
    /// argument: " and the name at Error level and reads "".
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    /// Sets the value of the id resolved in the context's scope.
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    /// The progress monitor's answer; false without one.
    bool IsCanceled() override;

    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    /// Tells the progress monitor to cancel; false without one.
    bool CancelRun() override;

  private:
    boost::shared_ptr<IArgProvider> m_argProvider;
    boost::shared_ptr<ILogger> m_logger;
    boost::shared_ptr<IPropertyBank> m_propertyBank;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    std::wstring m_scope;
    boost::shared_ptr<IProgressMonitor> m_progressMonitor;
    std::map<std::wstring, boost::shared_ptr<std::wstring>> m_argumentCache;
};

/// A new DefaultActionContext; the scope is the one ids are resolved in (a DU's id text
/// for a DU action, "$$product" for a product-level one).
boost::shared_ptr<DefaultActionContext> CreateDefaultActionContext(
    const boost::shared_ptr<IPropertyBank>& propertyBank, const boost::shared_ptr<IArgProvider>& argProvider,
    const boost::shared_ptr<ILogger>& logger, const boost::shared_ptr<IPropertyResolver>& resolver,
    const std::wstring& scope, const boost::shared_ptr<IProgressMonitor>& progressMonitor);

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
