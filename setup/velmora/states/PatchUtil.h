// What the engine does specially for patches: a product model wrapped so that its
// feature tree also brings a given list of DUs, a check that a product's feature tree
// reaches every DU it carries, and the overlay of a patch's variant DU folders onto
// the DU folders held in the install cache.
#pragma once

#include "model/IProduct.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

class IInstallModelManager;

namespace InstallModel
{
class IDUIndex;
}

namespace PatchUtil
{
/// A product model whose feature tree also references a given list of DUs. Every
/// operation answers what the base product answers, except getRootFeature: a copy of
/// the base's root feature whose children are the root's children followed by one
/// hidden feature (id "patch.du.set.fake", default state notInstalled) with one
/// product-type instance (install type 0) of that id, referencing each given DU in
/// order with its object model; a neutral ("nu") DU is also referenced in the base
/// product's default object model. So every feature-tree walk takes the DUs with it,
/// while the bag is no patch instance. Null when the base product has no root feature.
///
/// Immutable after construction; holds the base product and its root feature, which
/// live as long as the wrapper. A null base product fails the assertion "baseProduct_".
class PatchProduct : public InstallModel::IProduct
{
  public:
    /// duIds must not be null when the base product has a root feature (assertion).
    PatchProduct(const boost::shared_ptr<InstallModel::IProduct>& baseProduct,
                 const boost::shared_ptr<std::vector<RevisionedID>>& duIds);
    ~PatchProduct() override;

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
    /// The wrapper's own root feature (see the class comment).
    boost::shared_ptr<InstallModel::IFeature> getRootFeature() const override;

  private:
    boost::shared_ptr<InstallModel::IFeature> rootFeature_;
    boost::shared_ptr<InstallModel::IProduct> baseProduct_;
};

/// The id of the bag instance and of its feature.
inline constexpr const wchar_t* DuBagInstanceId = L"patch.du.set.fake";

/// The wrapper of baseProduct over duIds (see PatchProduct).
boost::shared_ptr<PatchProduct> CreatePatchProduct(
    const boost::shared_ptr<InstallModel::IProduct>& baseProduct,
    const boost::shared_ptr<std::vector<RevisionedID>>& duIds);

/// A diagnostic, logs only: an Error line for each DU among duIds (the product's DUs)
/// that the product's feature tree does not reach. Reached are the DUs, with those
/// they require, of the tree's product instances as the DU index resolves them, and
/// the DUs the patch instances name among duIds. The product's own DU is not checked;
/// a localized DU passes when its core form is among duIds and reached. Null arguments
/// fail assertions.
void CheckProductDUsReferencedFromFeatureTree(const boost::shared_ptr<InstallModel::IProduct>& product,
                                              const boost::shared_ptr<std::vector<RevisionedID>>& duIds,
                                              const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// (variant folder, cached DU folder), each with a trailing separator.
typedef std::pair<std::wstring, std::wstring> OverlayPair;
typedef std::vector<OverlayPair> OverlayPairList;

/// Appends a pair for each entry of the patch's variant folder that holds a DU (or else
/// a product) model whose cached counterpart, the folder <revision>/ of its ResolvedID
/// in the install cache of installRoot, holds a model of a lower variant (compared as
/// whole numbers, a text that is no number counting as 0). Entries without a model,
/// without a cached counterpart or with an equal or lower variant add nothing. An entry
/// whose model cannot be read, or whose ResolvedID or revision cannot name a folder of
/// the cache (empty, "." or "..", holding "/" or NUL), is skipped with an Error line.
/// Logs the number of pairs found. False, with an Error line, only when the variant
/// folder cannot be listed.
bool InlinePatchVariantDUs(const std::wstring& variantFolder, const std::wstring& installRoot,
                           OverlayPairList& overlayPairs,
                           const boost::shared_ptr<IInstallModelManager>& modelManager);

/// Makes the cached DU folder destinationFolder hold its files with those of
/// sourceFolder copied over them (same-named files replaced, folders merged, other
/// files kept), then drops the model manager's models of the destination so the next
/// request reads it again. True when the destination holds the overlay. Otherwise
/// false with Error lines, and the destination is as it was (see the .cpp for the one
/// crash window where it is missing): a destination outside the install cache of
/// installRoot is refused, a merged copy that cannot be made or a destination that
/// cannot be moved aside ends the overlay, and nothing is left in the cache or the
/// scratch folder.
bool OverlayDUFolder(const std::wstring& sourceFolder, const std::wstring& destinationFolder,
                     const std::wstring& installRoot,
                     const boost::shared_ptr<IInstallModelManager>& modelManager);
} // namespace PatchUtil
