// The model of a product seed, read-only.
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IDialogDeclaration.h"
#include "InstallModelImpl/IDialogDeclaration2.h"
#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "InstallModelImpl/IValidatorDeclaration.h"
#include "model/IFeature.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace InstallModel
{
/// Every getter hands out the model's own list or map; nobody changes them once the
/// reader has finished. Patch products implement this interface again.
class IProduct
{
  public:
    typedef std::map<std::wstring, boost::shared_ptr<IDialogDeclaration>> DialogDeclarationMap;
    typedef std::map<std::wstring, boost::shared_ptr<IDialogDeclaration2>> DialogDeclaration2Map;
    typedef std::map<std::wstring, boost::shared_ptr<IValidatorDeclaration>> ValidatorDeclarationMap;
    typedef std::vector<boost::shared_ptr<IActionDeclaration>> ActionDeclarationList;
    typedef std::vector<boost::shared_ptr<IPropertyDeclaration>> PropertyDeclarationList;
    typedef std::vector<boost::shared_ptr<IPropertyDeclarationRef>> PropertyDeclarationRefList;
    typedef std::vector<boost::shared_ptr<IPrerequisite>> PrerequisiteList;
    typedef std::vector<boost::shared_ptr<IProductSequence>> ProductSequenceList;

    virtual ~IProduct() = default;

    virtual RevisionedID getId() const = 0;
    virtual std::wstring getType() const = 0;
    virtual std::wstring getRevision() const = 0;
    virtual std::wstring getVariant() const = 0;
    virtual std::wstring getProductShortName() const = 0;
    /// "patch" marks a patch product.
    virtual std::wstring getProductType() const = 0;
    /// "32", "64" or "nu".
    virtual std::wstring getDefaultObjectModel() const = 0;
    virtual std::wstring getInstalliverseId() const = 0;
    virtual std::wstring getSchemaVersion() const = 0;
    /// The lowest engine version that may run the product.
    virtual std::wstring getMinimumVelmoraVersion() const = 0;
    /// -1 when unknown. 64-bit: a size is never truncated.
    virtual std::int64_t getSizeInCache() const = 0;
    virtual bool getIsTrue64BitProduct() const = 0;
    virtual boost::shared_ptr<DialogDeclarationMap> getDialogDeclarations() const = 0;
    virtual boost::shared_ptr<DialogDeclaration2Map> getDialogDeclarations2() const = 0;
    virtual boost::shared_ptr<ValidatorDeclarationMap> getValidatorDeclarations() const = 0;
    virtual boost::shared_ptr<ActionDeclarationList> getActionDeclarations() const = 0;
    virtual boost::shared_ptr<PropertyDeclarationList> getPropertyDeclarationList() const = 0;
    virtual boost::shared_ptr<PropertyDeclarationRefList> getPropertyDeclarationRefList() const = 0;
    virtual boost::shared_ptr<PrerequisiteList> getPrerequisites() const = 0;
    virtual boost::shared_ptr<ProductSequenceList> getRootProductSequences() const = 0;
    virtual boost::shared_ptr<IFeature> getRootFeature() const = 0;
};
} // namespace InstallModel
