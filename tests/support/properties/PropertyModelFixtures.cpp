/*
 * Builds small install models in memory: deployment units with property declarations, a
 * one-feature tree for a product, and a complete suite that combines them. The suite's constructor
 * creates the product and an empty index first, then fills the index with units, and last attaches
 * the tree to the product. Units enter the index under ids that include a revision, while
 * requirements and tree references use shorter texts without it; nothing here checks that the two
 * match, so a changed id must be changed in both places.
 */
#include "support/properties/PropertyModelFixtures.h"

#include "InstallModelImpl/RequiredDUData.h"
#include "model/Feature.h"
#include "model/Instance.h"
#include "support/properties/PropertyFixtures.h"

namespace propertyfixtures
{
boost::shared_ptr<InstallModel::DeploymentUnit> MakeDU(
    const std::wstring& id,
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>>& declarations,
    const std::vector<std::wstring>& requiredRefIds)
{
    boost::shared_ptr<InstallModel::DeploymentUnit> du(new InstallModel::DeploymentUnit);
    du->setId(RevisionedID(id));
    boost::shared_ptr<InstallModel::IDeploymentUnit::RequiredDUList> required(
        new InstallModel::IDeploymentUnit::RequiredDUList);
    // An empty list of reference ids still leaves the unit with a requirement list, just one
    // without entries.
    for (const std::wstring& refId : requiredRefIds)
        required->push_back(boost::shared_ptr<InstallModel::IRequiredDUData>(
            new InstallModel::RequiredDUData(RefID(refId), false)));
    du->setRequiredDUs(required);
    // Only the property declarations carry content. The prerequisite and action lists exist but
    // are empty, and both root sequences are null, so a unit made here has nothing to execute.
    du->setAFData(boost::shared_ptr<InstallModel::IAFData>(new InstallModel::IAFData(
        InstallModel::ElementListPtr<InstallModel::IPrerequisite>(
            new InstallModel::ElementList<InstallModel::IPrerequisite>),
        InstallModel::ElementListPtr<InstallModel::IPropertyDeclaration>(
            new InstallModel::ElementList<InstallModel::IPropertyDeclaration>(declarations)),
        InstallModel::ElementListPtr<InstallModel::IActionDeclaration>(
            new InstallModel::ElementList<InstallModel::IActionDeclaration>),
        boost::shared_ptr<InstallModel::IRootSequence>(), boost::shared_ptr<InstallModel::IRootSequence>())));
    return du;
}

void SetProductDUs(InstallModel::Product& product,
                   const std::vector<std::pair<std::wstring, std::wstring>>& duRefs)
{
    boost::shared_ptr<InstallModel::Instance> instance(new InstallModel::Instance);
    instance->setId(L"suite");
    instance->setInstallType(0);
    for (const auto& duRef : duRefs)
    {
        // The reference and its object model are registered in two calls under the same RefID
        // text. The last argument is "nu" for every pair, whatever object model the pair itself
        // names.
        instance->addDURefs({RefID(duRef.first)});
        instance->addDUObjectModel(RefID(duRef.first), duRef.second, L"nu");
    }
    boost::shared_ptr<InstallModel::Feature> root(new InstallModel::Feature);
    root->setId(L"root");
    root->setInstance(instance);
    product.setRootFeature(root);
}

// Some names are declared more than once on purpose of comparison: Shared stands in the product,
// core and app, and Password is hidden "yes" with "secret-default" in core but "no" with
// "ref-default" in the product's reference. Changing one of these values changes what a test can
// tell about which declaration was used.
SuiteModel::SuiteModel()
    : product(MakeProduct({MakeDeclaration(L"InstallDir", nullptr, nullptr, L"install dir", L"/opt"),
                           MakeDeclaration(L"Mode", nullptr, L"no"), MakeDeclaration(L"Secret", L"yes"),
                           MakeDeclaration(L"Shared")},
                          {MakeDeclarationRef(L"Token", L"yes"),
                           MakeDeclarationRef(L"Password", L"no", nullptr, L"ref pw", L"ref-default")})),
      index(new InstallModel::DUMapIndex)
{
    index->AddDU(MakeDU(L"core-4.0-core-nu,1.0",
                        {MakeDeclaration(L"Dir"),
                         MakeDeclaration(L"Password", L"yes", nullptr, L"core pw", L"secret-default"),
                         MakeDeclaration(L"Shared")}));
    index->AddDU(MakeDU(L"app-1.0-core-nu,1.0",
                        {MakeDeclaration(L"AppDir", nullptr, nullptr, nullptr, L"/opt/app"),
                         MakeDeclaration(L"Shared"),
                         MakeDeclaration(L"Token", nullptr, nullptr, L"token desc", L"tok")},
                        {L"core-4.0-core"}));
    index->AddDU(
        MakeDU(L"lib-1.0-core-32,1.0", {MakeDeclaration(L"LibOnly", nullptr, nullptr, nullptr, L"lib")}));
    // Only app is named in the tree. Core is linked to it through app's requirement, and lib is
    // linked to nothing, so it can be found through the index alone.
    SetProductDUs(*product, {{L"app-1.0-core", L"nu"}});
}
} // namespace propertyfixtures
