// The installable content of a leaf feature: which DUs it brings, in which object models.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

/// Read-only view of an instance. Held by shared pointers made with the concrete class,
/// which destroys it (no virtual destructor here). Patch products implement it again.
class IInstance
{
  public:
    typedef std::vector<RefID> RefIDList;
    typedef std::set<std::wstring> ObjectModelSet;

    virtual std::wstring getId() const = 0;
    /// The DU references in seed order, repeats kept; the instance's own list.
    virtual boost::shared_ptr<RefIDList> getDURefs() const = 0;
    /// The object-model suffixes kept for the reference (case of ASCII letters ignored),
    /// or null when the instance does not reference it.
    virtual boost::shared_ptr<ObjectModelSet> getDUObjectModels(const RefID& refId) const = 0;
    virtual boost::shared_ptr<RefIDList> getProductDURefs() const = 0;
    virtual boost::shared_ptr<ObjectModelSet> getProductDUObjectModels(const RefID& refId) const = 0;
    /// 0 product, 1 patch.
    virtual std::int32_t getInstallType() const = 0;

  protected:
    ~IInstance() = default;
};
