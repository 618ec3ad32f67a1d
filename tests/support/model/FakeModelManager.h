// A model manager that answers from models registered by folder, for tests whose DU and
// product models are built in memory.
#pragma once

#include "model/IInstallModelManager.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

namespace testsupport
{
/// The registered models stand for what lies on disk: folders are compared as given (no
/// key normalisation), an unknown folder gives null, and erasing a folder's mapping
/// forgets nothing (there is no cache to forget). Counts the product model requests per
/// folder.
class FakeModelManager final : public IInstallModelManager
{
  public:
    FakeModelManager& AddProduct(const std::wstring& folder,
                                 const boost::shared_ptr<InstallModel::IProduct>& product);
    FakeModelManager& AddDU(const std::wstring& folder,
                            const boost::shared_ptr<InstallModel::IDeploymentUnit>& du);

    boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(
        const std::wstring& folder, bool readAssemblyListAlways) override;
    boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(const std::wstring& folder) override;
    void EraseFolderMapping(const std::wstring& folder) override;

    int ProductRequests(const std::wstring& folder) const;

  private:
    std::map<std::wstring, boost::shared_ptr<InstallModel::IProduct>> m_products;
    std::map<std::wstring, boost::shared_ptr<InstallModel::IDeploymentUnit>> m_dus;
    std::map<std::wstring, int> m_productRequests;
};
} // namespace testsupport
