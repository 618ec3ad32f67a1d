// What a product sequence run hands its elements besides the product context: the
// context of an action whose outputs its declaration maps, the folder property of an
// element's invocation data, and the attribute provider of a run without declarations.
#pragma once

#include "PocoWrapper/Path.h"
#include "properties/IPropertyAttributeProvider.h"
#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/sequencing/IProductContext.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IFeatureInfo;
class IPropertyProvider;
class Property;
class SeedElementCoordinates;

namespace ProductSequenceContexts
{
/// The context of a product-level action whose declaration declares outputs: an output
/// reaches the wrapped context under the property id the reference (or declaration)
/// binds it to; an output id the map does not hold logs "Action is trying to set an
/// invalid output id: " at Error level and is dropped. Every other operation is passed
/// on unchanged. Cannot cancel, as the product context it wraps cannot; offers the
/// process's registry store and file system as every engine context does.
class ProductWithOutputContext final : public IProductContext,
                                       public IRegistryAccess,
                                       public IFileSystemAccess
{
  public:
    /// Neither may be null (assertions).
    ProductWithOutputContext(const boost::shared_ptr<IProductContext>& wrapped,
                             const boost::shared_ptr<ActionOutputMap>& outputMap);
    ~ProductWithOutputContext() override = default;

    void Log(int level, const std::wstring& text) override;
    boost::shared_ptr<std::wstring> GetArgument(const std::wstring& name) override;
    void SetOutput(const std::wstring& id, const std::wstring& value) override;
    void Reserved(const boost::shared_ptr<void>& argument) override;
    bool IsCanceled() override;
    boost::shared_ptr<Platform::IRegistryStore> GetRegistryStore() override;
    boost::shared_ptr<Platform::IFileSystem> GetFileSystem() override;

    boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() override;
    boost::shared_ptr<IFeatureInfo> GetFeatureTree() override;
    InstalledState GetDUInstalledState(const std::wstring& duId) override;
    InstallingState GetDUInstallingState(const std::wstring& duId) override;
    boost::shared_ptr<DiskCostList> GetDiskCost() override;
    std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) override;

    void HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags) override;

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IProductContext> m_wrapped;
    boost::shared_ptr<ActionOutputMap> m_outputMap;
};

/// Knows no property: every id has no attributes, so every value it is asked about
/// stays hidden in the log. For runs without declarations of their own (a
/// prerequisite's). Stateless.
class EmptyPropertyAttributeProvider final : public IPropertyAttributeProvider
{
  public:
    EmptyPropertyAttributeProvider() = default;
    ~EmptyPropertyAttributeProvider() = default;

    /// Always null.
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override;
};

boost::shared_ptr<EmptyPropertyAttributeProvider> CreateEmptyPropertyAttributeProvider();

/// A provider of the one property "$action.invocationdata.dir": the folder joined with
/// the indices joined with "-" ("0-2-1"), ending in the native separator. The folder is
/// only named, never created.
boost::shared_ptr<IPropertyProvider> CreateInvocationDataProvider(
    const PocoWrapper::Path& invocationDataFolder,
    const boost::shared_ptr<SeedElementCoordinates>& coordinates);
} // namespace ProductSequenceContexts
