// The model of one DU seed, read-only.
#pragma once

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IRequiredDUData.h"
#include "model/ActivationType.h"
#include "model/DiskCostInfo.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace InstallModel
{
/// Held by shared pointers made with the concrete class, which destroys it (no virtual
/// destructor here). Every getter hands out the model's own list or map: nobody changes
/// them once the reader has finished.
class IDeploymentUnit
{
  public:
    typedef std::vector<boost::shared_ptr<IRequiredDUData>> RequiredDUList;
    /// Install folder property name -> kilobytes (64-bit).
    typedef std::map<std::wstring, std::int64_t> DiskCostByFolderMap;
    typedef std::vector<boost::shared_ptr<DiskCostInfo>> DiskCostInfoList;

    /// Core id, version, locale, object model and revision.
    virtual RevisionedID getId() const = 0;
    /// The stored id itself, without a copy: valid as long as the DU.
    virtual const RevisionedID& idInPlace() const = 0;
    virtual std::wstring getVariant() const = 0;
    /// The DUs this DU requires, in seed order, then the implied setup core DU.
    virtual boost::shared_ptr<RequiredDUList> getRequiredDUs() const = 0;
    /// Prerequisites, property and action declarations, install and uninstall sequences.
    virtual boost::shared_ptr<IAFData> getAFData() const = 0;
    virtual std::wstring getRevision() const = 0;
    virtual std::wstring getSchemaVersion() const = 0;
    virtual ActivationType getActivationType() const = 0;
    virtual boost::shared_ptr<DiskCostByFolderMap> getDiskCostByFolder() const = 0;
    virtual boost::shared_ptr<DiskCostInfoList> getExtraDiskCostInfo() const = 0;
    /// -1 when the seed gave none or no number. 64-bit: a size is never truncated.
    virtual std::int64_t getSizeInCache() const = 0;

  protected:
    ~IDeploymentUnit() = default;
};
} // namespace InstallModel
