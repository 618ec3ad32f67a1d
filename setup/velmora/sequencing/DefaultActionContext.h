// The engine's plain action context.
#pragma once

#include "properties/IActionContext.h"
#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/sequencing/IUserErrorHandler.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

class IArgProvider;
class IProgressMonitor;
class IPropertyBank;
class IPropertyResolver;

/// The engine's plain action context: arguments expanded against a property bank in the
/// action's scope, outputs written to that bank, the cancel test asked of a progress
/// monitor, the registry and the file system the process's. Has no user interface: errors for the user and
/// Reserved are ignored.
///
/// Each argument is expanded once, at its first read, and kept (names compare exactly),
/// so a missing argument is logged once. Held by shared pointer; main thread only.
class DefaultActionContext final : public IActionContext,
                                   public IUserErrorHandler,
                                   public IRunCanceler,
                                   public IRegistryAccess,
                                   public IFileSystemAccess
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
    /// The process's registry store.
    boost::shared_ptr<Platform::IRegistryStore> GetRegistryStore() override;
    /// The process's file system.
    boost::shared_ptr<Platform::IFileSystem> GetFileSystem() override;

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
