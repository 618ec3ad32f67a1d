// One DU that a DU requires.
#pragma once

#include "setuplib/DUID.h"

namespace InstallModel
{
/// A `requiredDeploymentUnit` of a DU seed (or the implied requirement of the setup
/// core DU): the reference id of the required DU and its trigger flag.
class IRequiredDUData
{
  public:
    virtual ~IRequiredDUData() = default;

    /// A copy of the stored id; changing it leaves the record unchanged.
    virtual RefID getRefId() const = 0;
    /// The stored id itself, without a copy: valid as long as the record.
    virtual const RefID& refIdInPlace() const = 0;
    virtual bool getTrigger() const = 0;
};
} // namespace InstallModel
