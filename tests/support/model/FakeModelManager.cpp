/*
 * Answers model lookups from two maps, one for products and one for DUs, that a test fills
 * beforehand through chained Add calls. A lookup hands back the registered pointer itself, so the
 * test and the code under test share one model object.
 */
#include "support/model/FakeModelManager.h"

namespace testsupport
{
FakeModelManager& FakeModelManager::AddProduct(const std::wstring& folder,
                                               const boost::shared_ptr<InstallModel::IProduct>& product)
{
    // Registering the same folder again replaces the earlier model.
    m_products[folder] = product;
    return *this;
}

FakeModelManager& FakeModelManager::AddDU(const std::wstring& folder,
                                          const boost::shared_ptr<InstallModel::IDeploymentUnit>& du)
{
    m_dus[folder] = du;
    return *this;
}

boost::shared_ptr<InstallModel::IDeploymentUnit> FakeModelManager::GetDUModelForFolder(
    const std::wstring& folder, bool)
{
    const auto found = m_dus.find(folder);
    return found == m_dus.end() ? boost::shared_ptr<InstallModel::IDeploymentUnit>() : found->second;
}

boost::shared_ptr<InstallModel::IProduct> FakeModelManager::GetProductModelForFolder(
    const std::wstring& folder)
{
    // Counted before the lookup, so requests for unregistered folders count too; a new folder
    // starts at 0 and its first request makes it 1.
    ++m_productRequests[folder];
    const auto found = m_products.find(folder);
    return found == m_products.end() ? boost::shared_ptr<InstallModel::IProduct>() : found->second;
}

void FakeModelManager::EraseFolderMapping(const std::wstring&)
{
}

int FakeModelManager::ProductRequests(const std::wstring& folder) const
{
    const auto found = m_productRequests.find(folder);
    return found == m_productRequests.end() ? 0 : found->second;
}
} // namespace testsupport
