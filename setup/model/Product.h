// The model of a product seed: filled and validated by the product seed reader, read
// through IProduct.
#pragma once

#include "model/IProduct.h"

namespace InstallModel
{
/// Built in one pass by the reader (setters, then validate), then shared read-only.
/// Starts as the empty identifier, variant "0", size in cache -1, not true 64-bit, with
/// every text other than variant empty and every list, map and the root feature null.
class Product : public IProduct
{
  public:
    Product();
    ~Product() override;

    RevisionedID getId() const override;
    std::wstring getType() const override;
    std::wstring getRevision() const override;
    std::wstring getVariant() const override;
    std::wstring getProductShortName() const override;
    std::wstring getProductType() const override;
    std::wstring getDefaultObjectModel() const override;
    std::wstring getInstalliverseId() const override;
    std::wstring getSchemaVersion() const override;
    std::wstring getMinimumVelmoraVersion() const override;
    std::int64_t getSizeInCache() const override;
    bool getIsTrue64BitProduct() const override;
    boost::shared_ptr<DialogDeclarationMap> getDialogDeclarations() const override;
    boost::shared_ptr<DialogDeclaration2Map> getDialogDeclarations2() const override;
    boost::shared_ptr<ValidatorDeclarationMap> getValidatorDeclarations() const override;
    boost::shared_ptr<ActionDeclarationList> getActionDeclarations() const override;
    boost::shared_ptr<PropertyDeclarationList> getPropertyDeclarationList() const override;
    boost::shared_ptr<PropertyDeclarationRefList> getPropertyDeclarationRefList() const override;
    boost::shared_ptr<PrerequisiteList> getPrerequisites() const override;
    boost::shared_ptr<ProductSequenceList> getRootProductSequences() const override;
    boost::shared_ptr<IFeature> getRootFeature() const override;

    void setId(const RevisionedID& id);
    void setType(const std::wstring& type);
    void setRevision(const std::wstring& revision);
    void setVariant(const std::wstring& variant);
    void setDefaultObjectModel(const std::wstring& defaultObjectModel);
    void setProductShortName(const std::wstring& productShortName);
    void setProductType(const std::wstring& productType);
    void setInstalliverseId(const std::wstring& installiverseId);
    void setSchemaVersion(const std::wstring& schemaVersion);
    void setMinimumVelmoraVersion(const std::wstring& minimumVelmoraVersion);
    void setIsTrue64BitProduct(bool true64);
    void setSizeInCache(std::int64_t sizeInCache);
    void setDialogDeclarations(const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations);
    void setDialogDeclarations2(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2);
    void setValidatorDeclarations(const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations);
    void setActionDeclarations(const boost::shared_ptr<ActionDeclarationList>& actionDeclarations);
    void setPropertyDeclarationList(
        const boost::shared_ptr<PropertyDeclarationList>& propertyDeclarationList);
    void setPropertyDeclarationRefList(
        const boost::shared_ptr<PropertyDeclarationRefList>& propertyDeclarationRefList);
    void setPrerequisites(const boost::shared_ptr<PrerequisiteList>& prerequisites);
    void setRootProductSequences(const boost::shared_ptr<ProductSequenceList>& rootProductSequences);
    void setRootFeature(const boost::shared_ptr<IFeature>& rootFeature);

    /// Fails an assertion (fatal) for the first field that a usable product needs and
    /// lacks: id, type, revision, a default object model of exactly "32", "64" or "nu",
    /// short name, installiverse id, schema version, minimum engine version, then each
    /// declaration map and list and the root feature being set (empty ones pass).
    void validate() const;

  private:
    RevisionedID m_id;
    std::wstring m_type;
    std::wstring m_revision;
    std::wstring m_variant;
    std::wstring m_defaultObjectModel;
    std::wstring m_productShortName;
    std::wstring m_productType;
    std::wstring m_installiverseId;
    std::int64_t m_sizeInCache;
    std::wstring m_schemaVersion;
    std::wstring m_minimumVelmoraVersion;
    bool m_true64;
    boost::shared_ptr<DialogDeclarationMap> m_dialogDeclarations;
    boost::shared_ptr<DialogDeclaration2Map> m_dialogDeclarations2;
    boost::shared_ptr<ValidatorDeclarationMap> m_validatorDeclarations;
    boost::shared_ptr<ActionDeclarationList> m_actionDeclarations;
    boost::shared_ptr<PropertyDeclarationList> m_propertyDeclarationList;
    boost::shared_ptr<PropertyDeclarationRefList> m_propertyDeclarationRefList;
    boost::shared_ptr<PrerequisiteList> m_prerequisites;
    boost::shared_ptr<ProductSequenceList> m_rootProductSequences;
    boost::shared_ptr<IFeature> m_rootFeature;
};
} // namespace InstallModel
