/*
 * Holds the values of one DU and hands them back through IDeploymentUnit. The setters store what
 * they are given without checking it, so validity is up to whoever fills the model. Texts and the
 * identifier are copied in and out, while the lists and the AF data are passed on as shared
 * pointers, so a change made through one holder shows for every other. Nothing locks, so all
 * setters must be done before the model is shared.
 */
#include "model/DeploymentUnit.h"

namespace InstallModel
{
// The activation type and the size are plain values that would be indeterminate if left out here;
// -1 keeps an unset size distinct from a real size of 0.
DeploymentUnit::DeploymentUnit()
    : m_variant(L"0"), m_activationType(ActivationType::Default), m_sizeInCache(-1)
{
}

DeploymentUnit::~DeploymentUnit() = default;

RevisionedID DeploymentUnit::getId() const
{
    return m_id;
}

std::wstring DeploymentUnit::getVariant() const
{
    return m_variant;
}

// Null until setRequiredDUs has stored a list, so test the pointer before walking it.
boost::shared_ptr<IDeploymentUnit::RequiredDUList> DeploymentUnit::getRequiredDUs() const
{
    return m_requiredDUs;
}

boost::shared_ptr<IAFData> DeploymentUnit::getAFData() const
{
    return m_afData;
}

std::wstring DeploymentUnit::getRevision() const
{
    return m_revision;
}

std::wstring DeploymentUnit::getSchemaVersion() const
{
    return m_schemaVersion;
}

ActivationType DeploymentUnit::getActivationType() const
{
    return m_activationType;
}

boost::shared_ptr<IDeploymentUnit::DiskCostByFolderMap> DeploymentUnit::getDiskCostByFolder() const
{
    return m_diskCostByFolder;
}

boost::shared_ptr<IDeploymentUnit::DiskCostInfoList> DeploymentUnit::getExtraDiskCostInfo() const
{
    return m_extraDiskCostInfo;
}

std::int64_t DeploymentUnit::getSizeInCache() const
{
    return m_sizeInCache;
}

void DeploymentUnit::setId(const RevisionedID& id)
{
    m_id = id;
}

void DeploymentUnit::setVariant(const std::wstring& variant)
{
    m_variant = variant;
}

void DeploymentUnit::setRevision(const std::wstring& revision)
{
    m_revision = revision;
}

void DeploymentUnit::setSchemaVersion(const std::wstring& schemaVersion)
{
    m_schemaVersion = schemaVersion;
}

void DeploymentUnit::setActivationType(ActivationType activationType)
{
    m_activationType = activationType;
}

void DeploymentUnit::setSizeInCache(std::int64_t sizeInCache)
{
    m_sizeInCache = sizeInCache;
}

void DeploymentUnit::setRequiredDUs(const boost::shared_ptr<RequiredDUList>& requiredDUs)
{
    m_requiredDUs = requiredDUs;
}

void DeploymentUnit::setAFData(const boost::shared_ptr<IAFData>& afData)
{
    m_afData = afData;
}

void DeploymentUnit::setDiskCostByFolder(const boost::shared_ptr<DiskCostByFolderMap>& diskCostByFolder)
{
    m_diskCostByFolder = diskCostByFolder;
}

void DeploymentUnit::setExtraDiskCostInfo(const boost::shared_ptr<DiskCostInfoList>& extraDiskCostInfo)
{
    m_extraDiskCostInfo = extraDiskCostInfo;
}
} // namespace InstallModel
