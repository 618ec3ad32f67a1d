// The engine's context for the actions and dialogs of a product sequence.
#pragma once

#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/sequencing/IProductContext.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

class DialogStringResolver;
class IArgProvider;
class ILogger;
class IPropertyBank;
class IPropertyResolver;

namespace DiskCoster
{
class DiskCoster;
}

/// The product sequence executor makes one for every action and dialog it runs, over
/// the view of the running element: ids are resolved at product scope ("$$product"),
/// outputs land in the view, and property reads see the view.
///
/// Each argument is expanded once, at its first read, and kept (names compare
/// exactly): a later read returns the same text even when the properties it names
/// changed in between, and a missing argument is logged once. The cache is the only
/// state that changes.
///
/// A product context cannot cancel: IsCanceled is always false and it offers no
/// IRunCanceler, so an action that tries to cancel through it is told it cannot. It
/// offers the process's registry store (IRegistryAccess) and file system (IFileSystemAccess). Error reports
/// for the user are dropped. Held by shared pointer; one thread at a time, no locks.
class ProductContext final : public IProductContext, public IRegistryAccess, public IFileSystemAccess
{
  public:
    /// The view, argument provider, logger, resolver and dialog string resolver must not
    /// be null (assertions). The disk coster may be null, and then there is no disk
    /// cost; the feature tree may be null only then, as the coster prices the selection.
    ProductContext(const boost::shared_ptr<IFeatureInfo>& featureTree,
                   const boost::shared_ptr<IPropertyBank>& propertyBank,
                   const boost::shared_ptr<IArgProvider>& argProvider,
                   const boost::shared_ptr<ILogger>& logger,
                   const boost::shared_ptr<IPropertyResolver>& resolver,
                   const boost::shared_ptr<DialogStringResolver>& dialogStringResolver,
                   const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster);
    ~ProductContext() override = default;

    /// Passed unchanged to the logger.
    void Log(int level, const std::wstring& text) override;
    /// An argument the provider does not know logs "ProductContext: Attempt to read
    /// non-context argument: " and the name at Error level and reads "".
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    /// Sets the value of the id resolved at product scope in the view.
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    /// Always false.
    bool IsCanceled() override;
    /// The process's registry store.
    boost::shared_ptr<Platform::IRegistryStore> GetRegistryStore() override;
    /// The process's file system.
    boost::shared_ptr<Platform::IFileSystem> GetFileSystem() override;

    boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() override;
    boost::shared_ptr<IFeatureInfo> GetFeatureTree() override;
    /// Absent, whatever the DU.
    InstalledState GetDUInstalledState(const std::wstring& duId) override;
    /// Install, whatever the DU.
    InstallingState GetDUInstallingState(const std::wstring& duId) override;
    /// Per path, the kilobytes the selection installs less those it removes (never
    /// below 0 for one root folder id), summed over the root folder ids whose values in
    /// the view name the same path. An id without a value is reported under its own id
    /// after an Error line. Logs the result at Info level. Empty without disk coster.
    boost::shared_ptr<DiskCostList> GetDiskCost() override;
    std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) override;

    /// Ignored: nothing is logged or shown.
    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    /// The view's property of the id resolved at product scope; null when none.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// The view's ids.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    /// The value of getProperty; "" when none.
    std::wstring getValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IFeatureInfo> m_featureTree;
    boost::shared_ptr<IPropertyBank> m_propertyBank;
    boost::shared_ptr<IArgProvider> m_argProvider;
    boost::shared_ptr<ILogger> m_logger;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    boost::shared_ptr<DialogStringResolver> m_dialogStringResolver;
    boost::shared_ptr<DiskCoster::DiskCoster> m_diskCoster;
    std::map<std::wstring, boost::shared_ptr<std::wstring>> m_argumentCache;
};
