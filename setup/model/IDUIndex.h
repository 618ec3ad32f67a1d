// Which DU model belongs to an identifier, and where the DU's folder lies.
#pragma once

#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace InstallModel
{
class IDeploymentUnit;

/// A read-only index over a set of DU models: by exact RevisionedID, by ResolvedID
/// (any revision) and by RefID with an object model (the wanted bitness, else the
/// neutral variant). Lookups never fail: an unknown identifier gives null or false.
///
/// Held by shared pointers made with the concrete class, which destroys it (no virtual
/// destructor here).
class IDUIndex
{
  public:
    /// True when a DU with exactly that identifier (ASCII case folded) is indexed.
    virtual bool hasDU(const RevisionedID& id) const = 0;
    /// The first DU, in identifier order, indexed under the reference with the wanted
    /// object model; otherwise the last neutral ("nu") one in identifier order; null when
    /// neither exists. A request for 64 never answers the 32-bit variant, nor the reverse.
    virtual boost::shared_ptr<IDeploymentUnit> getDUForObjectModel(
        const RefID& refId, ObjectModel::ObjectModel objectModel) const = 0;
    /// getDUForObjectModel of the reference for every object model at once, each answer at
    /// its object model's value (_64, _32, nu): one look-up of the reference for the three.
    virtual void getDUsForObjectModels(const RefID& refId,
                                       boost::shared_ptr<IDeploymentUnit> (&dus)[3]) const = 0;
    /// The DU indexed under that identifier, or null.
    virtual boost::shared_ptr<IDeploymentUnit> getDU(const RevisionedID& id) const = 0;
    /// The DU of the first revision in identifier order (a shorter revision text comes
    /// first, so this is not the highest revision when several are indexed); null when
    /// none is indexed.
    virtual boost::shared_ptr<IDeploymentUnit> getDUForResolvedID(const ResolvedID& id) const = 0;
    /// The recorded folder; the empty text, after an error line, when none was recorded.
    virtual std::wstring getDURootFolder(const RevisionedID& id) const = 0;
    /// True when no DU is indexed; recorded root folders do not count.
    virtual bool isEmpty() const = 0;

  protected:
    ~IDUIndex() = default;
};
} // namespace InstallModel
