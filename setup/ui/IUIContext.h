// What a dialog library is handed for one run of an older-style dialog: UI texts, the
// properties its declaration allows, property attributes, disk costs and the checks
// that decide whether the dialog may be left.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IFeatureInfo;
class IPropertyAttributeProvider;
class IPropertyAttributes;
class IPropertyBank;
class ValidatorBank;

/// The context of one dialog run, as dialog libraries call it. The operations keep the
/// order below, with the destructor last: libraries are built against exactly this
/// shape. Held by shared pointer by the dialog runtime and the library; used on the UI
/// thread while the engine thread waits.
class IUIContext
{
  public:
    /// The text with its "#" string ids and "[" property ids "]" expanded for the user.
    virtual std::wstring ResolveString(const std::wstring& text) = 0;
    /// The root of the run's feature selection, as the product sequence's context
    /// answers it (null when it has none).
    virtual boost::shared_ptr<IFeatureInfo> GetContextObject() = 0;
    /// A new bank that reads the dialog run's own arguments first and then the dialog's
    /// view, and keeps every write among the arguments: nothing written through it
    /// reaches the run's properties.
    virtual boost::shared_ptr<IPropertyBank> GetPropertyBank() = 0;
    /// Writes a property through the dialog's view (which may refuse it, after its
    /// lines). An id among the run's arguments is refused with an Error line.
    virtual void SetPropertyValue(const std::wstring& id, const std::wstring& value) = 0;
    /// The declared attributes of the property; null when it has none.
    virtual boost::shared_ptr<IPropertyAttributes> GetPropertyAttributes(const std::wstring& id) = 0;
    virtual boost::shared_ptr<IPropertyAttributeProvider> GetPropertyAttributeProvider() = 0;
    /// Always a new, empty list.
    virtual std::vector<std::wstring> GetEmptyList() = 0;
    /// The checks to run after the dialog returns.
    virtual boost::shared_ptr<ValidatorBank> GetValidatorBank() = 0;
    /// The bytes the current feature selection needs, summed per mount point (a folder
    /// text that is not an absolute path stands for itself).
    virtual std::map<std::wstring, std::int64_t> GetDiskCostByDrive() = 0;
    /// The declaration's write properties that may stay empty, in ascending order.
    virtual std::vector<std::wstring> GetOptionalWriteIds() = 0;

    virtual ~IUIContext() = default;

  protected:
    IUIContext() = default;
    IUIContext(const IUIContext&) = default;
    IUIContext& operator=(const IUIContext&) = default;
};
