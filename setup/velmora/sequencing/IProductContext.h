// What product-level actions and dialogs see of the engine: the action context plus
// the feature selection, its disk cost, UI texts and a read-only view of the run's
// properties.
#pragma once

#include "model/InstallStateTypes.h"
#include "properties/IActionContext.h"
#include "properties/IPropertyProvider.h"
#include "velmora/sequencing/IUserErrorHandler.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class DiskCostInfo;
class IFeatureInfo;

/// The context of one element of a product sequence (an action or a dialog). Its
/// IActionContext part logs, expands arguments at product scope, takes outputs and
/// answers the cancel test; its IPropertyProvider part reads the element's property
/// view with ids resolved at product scope; its IUserErrorHandler part takes error
/// reports for the user.
///
/// The bases come in this order, and the operations of the first base keep the
/// order below, because wrapping contexts (outputs, dialogs) and the user interface
/// are written against exactly this shape. Held by shared pointer; used on the main
/// thread, or on the UI thread while the main thread waits for a dialog.
class IProductContext : public IActionContext, public IUserErrorHandler, public IPropertyProvider
{
  public:
    typedef std::vector<boost::shared_ptr<DiskCostInfo>> DiskCostList;

    ~IProductContext() override = default;

    /// Kept for old callers: answers a new empty list (after an Error line).
    virtual boost::shared_ptr<std::vector<std::wstring>> GetInstalledProducts() = 0;
    /// The root of the run's feature selection; a dialog may change its installing
    /// states.
    virtual boost::shared_ptr<IFeatureInfo> GetFeatureTree() = 0;
    /// Kept for old callers: a fixed answer whatever the DU (after an Error line).
    virtual InstalledState GetDUInstalledState(const std::wstring& duId) = 0;
    /// Kept for old callers: a fixed answer whatever the DU (after an Error line).
    virtual InstallingState GetDUInstallingState(const std::wstring& duId) = 0;
    /// The kilobytes the current feature selection needs, one entry per install path
    /// in ordinal order of the paths; a new list on every call.
    virtual boost::shared_ptr<DiskCostList> GetDiskCost() = 0;
    /// The text with its "#" string ids and "[" property ids "]" expanded for the user;
    /// the second text is accepted for the callers' sake and not used.
    virtual std::wstring ResolveString(const std::wstring& text, const std::wstring& unused) = 0;

  protected:
    IProductContext() = default;
    IProductContext(const IProductContext&) = default;
    IProductContext& operator=(const IProductContext&) = default;
};
