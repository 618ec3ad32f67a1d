// The run's one source of DU and product models, read from their folders and kept.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace InstallModel
{
class IDeploymentUnit;
class IProduct;
} // namespace InstallModel

/// Loads DU and product models by folder and keeps each one (a failed load included)
/// until the folder's mapping is erased, so that a folder is parsed at most once per
/// run however many callers ask for it. Used by one thread at a time.
class IInstallModelManager
{
  public:
    virtual ~IInstallModelManager() = default;

    /// The DU model of the folder's "seed.xml" and "assemblylist.xml", or null when the
    /// folder holds no readable seed or reading it failed. The flag is used only by the
    /// first request for a folder: set, the assembly list is read without testing that
    /// it exists; clear, a missing list is skipped.
    virtual boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(
        const std::wstring& folder, bool readAssemblyListAlways) = 0;
    /// The product model of the folder's "product.seed.xml", or null when it cannot be
    /// read. An exception of the product reader reaches the caller and nothing is kept.
    virtual boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(
        const std::wstring& folder) = 0;
    /// Forgets what was loaded for the folder, so that the next request reads it again.
    virtual void EraseFolderMapping(const std::wstring& folder) = 0;
};
