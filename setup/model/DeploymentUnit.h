// The model of one DU seed: filled by the DU seed reader, read through IDeploymentUnit.
#pragma once

#include "model/IDeploymentUnit.h"

namespace InstallModel
{
/// Built in one pass by the reader, then shared read-only (the model cache keeps it for
/// the whole run). Starts as the empty identifier, variant "0", Default activation and
/// size in cache -1, with every list null.
class DeploymentUnit : public IDeploymentUnit
{
  public:
    DeploymentUnit();
    virtual ~DeploymentUnit();

    RevisionedID getId() const override;
    const RevisionedID& idInPlace() const override
    {
        return m_id;
    }
    std::wstring getVariant() const override;
    boost::shared_ptr<RequiredDUList> getRequiredDUs() const override;
    boost::shared_ptr<IAFData> getAFData() const override;
    std::wstring getRevision() const override;
    std::wstring getSchemaVersion() const override;
    ActivationType getActivationType() const override;
    boost::shared_ptr<DiskCostByFolderMap> getDiskCostByFolder() const override;
    boost::shared_ptr<DiskCostInfoList> getExtraDiskCostInfo() const override;
    std::int64_t getSizeInCache() const override;

    void setId(const RevisionedID& id);
    void setVariant(const std::wstring& variant);
    void setRevision(const std::wstring& revision);
    void setSchemaVersion(const std::wstring& schemaVersion);
    void setActivationType(ActivationType activationType);
    void setSizeInCache(std::int64_t sizeInCache);
    void setRequiredDUs(const boost::shared_ptr<RequiredDUList>& requiredDUs);
    void setAFData(const boost::shared_ptr<IAFData>& afData);
    void setDiskCostByFolder(const boost::shared_ptr<DiskCostByFolderMap>& diskCostByFolder);
    void setExtraDiskCostInfo(const boost::shared_ptr<DiskCostInfoList>& extraDiskCostInfo);

  private:
    RevisionedID m_id;
    std::wstring m_variant;
    boost::shared_ptr<RequiredDUList> m_requiredDUs;
    boost::shared_ptr<IAFData> m_afData;
    std::wstring m_revision;
    std::wstring m_schemaVersion;
    ActivationType m_activationType;
    boost::shared_ptr<DiskCostByFolderMap> m_diskCostByFolder;
    boost::shared_ptr<DiskCostInfoList> m_extraDiskCostInfo;
    std::int64_t m_sizeInCache;
};
} // namespace InstallModel
