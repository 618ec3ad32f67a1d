#include "velmora/states/PatchUtil.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/InstallEntry.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <exception>
#include <map>
#include <set>

using InstallModel::IFeature;
using InstallModel::IProduct;

namespace PatchUtil
{
namespace
{
constexpr std::int32_t ProductInstallType = 0;
constexpr std::int32_t DefaultStateNotInstalled = 0;

/// The hidden feature that carries the DU bag. It has no children and no
/// prerequisites; its id is its instance's.
class DuBagFeature final : public IFeature
{
  public:
    /// One reference per DU, in the order given (a RefID is listed once for each DU of
    /// it), with the object models of the DUs that have it; a neutral DU adds the
    /// default object model too.
    class DuBagInstance final : public IInstance
    {
      public:
        DuBagInstance(const std::vector<RevisionedID>& duIds, const std::wstring& defaultObjectModel)
            : m_duRefs(boost::make_shared<RefIDList>()), m_id(DuBagInstanceId),
              m_installType(ProductInstallType)
        {
            for (const RevisionedID& duId : duIds)
            {
                const RefID refId = duId.GetRefID();
                m_duRefs->push_back(refId);
                ObjectModelSet& models = m_objectModels[refId];
                const std::wstring objectModel = duId.ObjectModel();
                models.insert(objectModel);
                if (ObjectModel::FromString(objectModel) == ObjectModel::nu)
                    models.insert(defaultObjectModel);
            }
        }

        std::wstring getId() const override
        {
            return m_id;
        }
        boost::shared_ptr<RefIDList> getDURefs() const override
        {
            return m_duRefs;
        }
        boost::shared_ptr<ObjectModelSet> getDUObjectModels(const RefID& refId) const override
        {
            const auto found = m_objectModels.find(refId);
            if (found == m_objectModels.end())
                return boost::shared_ptr<ObjectModelSet>();
            return boost::make_shared<ObjectModelSet>(found->second);
        }
        boost::shared_ptr<RefIDList> getProductDURefs() const override
        {
            return boost::make_shared<RefIDList>();
        }
        boost::shared_ptr<ObjectModelSet> getProductDUObjectModels(const RefID&) const override
        {
            return boost::make_shared<ObjectModelSet>();
        }
        std::int32_t getInstallType() const override
        {
            return m_installType;
        }

      private:
        boost::shared_ptr<RefIDList> m_duRefs;
        std::map<RefID, ObjectModelSet> m_objectModels;
        std::wstring m_id;
        std::int32_t m_installType;
    };

    DuBagFeature(const std::vector<RevisionedID>& duIds, const std::wstring& defaultObjectModel)
        : m_instance(boost::make_shared<DuBagInstance>(duIds, defaultObjectModel)),
          m_display(FeatureDisplayHidden), m_defaultState(DefaultStateNotInstalled),
          m_children(boost::make_shared<FeatureList>()),
          m_prerequisites(boost::make_shared<PrerequisiteList>())
    {
    }

    std::wstring getId() const override
    {
        return m_instance->getId();
    }
    std::wstring getName() const override
    {
        return m_name;
    }
    std::wstring getDescription() const override
    {
        return m_description;
    }
    std::int32_t getDisplay() const override
    {
        return m_display;
    }
    std::int32_t getDefaultState() const override
    {
        return m_defaultState;
    }
    boost::shared_ptr<FeatureList> getChildFeatures() const override
    {
        return m_children;
    }
    boost::shared_ptr<IInstance> getInstance() const override
    {
        return m_instance;
    }
    boost::shared_ptr<PrerequisiteList> getPrerequisites() const override
    {
        return m_prerequisites;
    }

  private:
    boost::shared_ptr<DuBagInstance> m_instance;
    std::wstring m_name;
    std::wstring m_description;
    std::int32_t m_display;
    std::int32_t m_defaultState;
    boost::shared_ptr<FeatureList> m_children;
    boost::shared_ptr<PrerequisiteList> m_prerequisites;
};

/// The base product's root feature with the bag feature appended to its children.
class DuBagFeatureTree final : public IFeature
{
  public:
    DuBagFeatureTree(const boost::shared_ptr<IFeature>& origFeatureTree,
                     const std::vector<RevisionedID>& duIds, const std::wstring& defaultObjectModel)
        : origFeatureTree_(origFeatureTree), m_children(boost::make_shared<FeatureList>())
    {
        VELMORA_ASSERT(origFeatureTree_);
        const boost::shared_ptr<FeatureList> children = origFeatureTree_->getChildFeatures();
        if (children)
            m_children->assign(children->begin(), children->end());
        m_children->push_back(boost::make_shared<DuBagFeature>(duIds, defaultObjectModel));
    }

    std::wstring getId() const override
    {
        return origFeatureTree_->getId();
    }
    std::wstring getName() const override
    {
        return origFeatureTree_->getName();
    }
    std::wstring getDescription() const override
    {
        return origFeatureTree_->getDescription();
    }
    std::int32_t getDisplay() const override
    {
        return origFeatureTree_->getDisplay();
    }
    std::int32_t getDefaultState() const override
    {
        return origFeatureTree_->getDefaultState();
    }
    boost::shared_ptr<FeatureList> getChildFeatures() const override
    {
        return m_children;
    }
    boost::shared_ptr<IInstance> getInstance() const override
    {
        return origFeatureTree_->getInstance();
    }
    boost::shared_ptr<PrerequisiteList> getPrerequisites() const override
    {
        return origFeatureTree_->getPrerequisites();
    }

  private:
    boost::shared_ptr<IFeature> origFeatureTree_;
    boost::shared_ptr<FeatureList> m_children;
};

boost::shared_ptr<ILogger> Logger()
{
    return InstallLogLogger::GetInstallLogLogger();
}

void LogException(const Poco::Exception& exception, int level = InstallLog::ErrorLevel)
{
    LogPocoException(exception, Logger(), level);
}

std::set<ResolvedID> ToResolvedIDs(const std::vector<RevisionedID>& ids)
{
    std::set<ResolvedID> resolved;
    for (const RevisionedID& id : ids)
        resolved.insert(id.GetResolvedID());
    return resolved;
}

/// Whether the text can be one folder name below the install cache: it cannot name the
/// folder itself or its parent, nor reach past one level.
bool IsCacheFolderName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." &&
           name.find(NativeSeparator) == std::wstring::npos && name.find(L'\0') == std::wstring::npos;
}

/// What a variant folder holds, as far as the inlining needs it.
struct VariantModel
{
    RevisionedID id;
    std::wstring variant;
};

/// Appends (folder, cached folder) when the cached folder of the model's id holds a
/// model of a lower variant. readCachedVariant answers whether the cached folder holds
/// a model, and its variant.
template <class ReadCachedVariant>
void AddPairWhenNewer(const std::wstring& folder, const VariantModel& model, const std::wstring& cacheRoot,
                      ReadCachedVariant readCachedVariant, OverlayPairList& overlayPairs)
{
    const std::wstring idText = model.id.GetResolvedID().Text();
    const std::wstring revision = model.id.Revision();
    if (!IsCacheFolderName(idText) || !IsCacheFolderName(revision))
    {
        InstallLog::Error(
            L"Skipping variant DU folder whose id or revision cannot name a folder of the install "
            L"cache: " +
            folder + L"  Id: " + model.id.Text());
        return;
    }
    const std::wstring cachedFolder =
        cacheRoot + idText + NativeSeparatorText + revision + NativeSeparatorText;
    std::wstring cachedVariant;
    if (readCachedVariant(cachedFolder, cachedVariant) &&
        CompareNumericStrings(model.variant, cachedVariant) > 0)
        overlayPairs.emplace_back(folder, cachedFolder);
}

/// The folder as an absolute directory path: "." and empty names dropped, ".." taken
/// back, one separator at the end.
std::wstring AbsoluteFolder(const std::wstring& folder)
{
    PocoWrapper::Path path(folder);
    path.makeDirectory();
    path.makeAbsolute();
    return path.toString();
}

/// True when the absolute folder lies strictly below the absolute folder root.
bool IsBelow(const std::wstring& folder, const std::wstring& root)
{
    return folder.size() > root.size() && folder.compare(0, root.size(), root) == 0;
}
} // namespace

PatchProduct::PatchProduct(const boost::shared_ptr<IProduct>& baseProduct,
                           const boost::shared_ptr<std::vector<RevisionedID>>& duIds)
    : baseProduct_(baseProduct)
{
    VELMORA_ASSERT(baseProduct_);
    const boost::shared_ptr<IFeature> root = baseProduct_->getRootFeature();
    if (!root)
        return;
    VELMORA_ASSERT(duIds);
    rootFeature_ = boost::make_shared<DuBagFeatureTree>(root, *duIds, baseProduct_->getDefaultObjectModel());
}

PatchProduct::~PatchProduct() = default;

RevisionedID PatchProduct::getId() const
{
    return baseProduct_->getId();
}

std::wstring PatchProduct::getType() const
{
    return baseProduct_->getType();
}

std::wstring PatchProduct::getRevision() const
{
    return baseProduct_->getRevision();
}

std::wstring PatchProduct::getVariant() const
{
    return baseProduct_->getVariant();
}

std::wstring PatchProduct::getProductShortName() const
{
    return baseProduct_->getProductShortName();
}

std::wstring PatchProduct::getProductType() const
{
    return baseProduct_->getProductType();
}

std::wstring PatchProduct::getDefaultObjectModel() const
{
    return baseProduct_->getDefaultObjectModel();
}

std::wstring PatchProduct::getInstalliverseId() const
{
    return baseProduct_->getInstalliverseId();
}

std::wstring PatchProduct::getSchemaVersion() const
{
    return baseProduct_->getSchemaVersion();
}

std::wstring PatchProduct::getMinimumVelmoraVersion() const
{
    return baseProduct_->getMinimumVelmoraVersion();
}

std::int64_t PatchProduct::getSizeInCache() const
{
    return baseProduct_->getSizeInCache();
}

bool PatchProduct::getIsTrue64BitProduct() const
{
    return baseProduct_->getIsTrue64BitProduct();
}

boost::shared_ptr<IProduct::DialogDeclarationMap> PatchProduct::getDialogDeclarations() const
{
    return baseProduct_->getDialogDeclarations();
}

boost::shared_ptr<IProduct::DialogDeclaration2Map> PatchProduct::getDialogDeclarations2() const
{
    return baseProduct_->getDialogDeclarations2();
}

boost::shared_ptr<IProduct::ValidatorDeclarationMap> PatchProduct::getValidatorDeclarations() const
{
    return baseProduct_->getValidatorDeclarations();
}

boost::shared_ptr<IProduct::ActionDeclarationList> PatchProduct::getActionDeclarations() const
{
    return baseProduct_->getActionDeclarations();
}

boost::shared_ptr<IProduct::PropertyDeclarationList> PatchProduct::getPropertyDeclarationList() const
{
    return baseProduct_->getPropertyDeclarationList();
}

boost::shared_ptr<IProduct::PropertyDeclarationRefList> PatchProduct::getPropertyDeclarationRefList() const
{
    return baseProduct_->getPropertyDeclarationRefList();
}

boost::shared_ptr<IProduct::PrerequisiteList> PatchProduct::getPrerequisites() const
{
    return baseProduct_->getPrerequisites();
}

boost::shared_ptr<IProduct::ProductSequenceList> PatchProduct::getRootProductSequences() const
{
    return baseProduct_->getRootProductSequences();
}

boost::shared_ptr<IFeature> PatchProduct::getRootFeature() const
{
    return rootFeature_;
}

boost::shared_ptr<PatchProduct> CreatePatchProduct(const boost::shared_ptr<IProduct>& baseProduct,
                                                   const boost::shared_ptr<std::vector<RevisionedID>>& duIds)
{
    return boost::make_shared<PatchProduct>(baseProduct, duIds);
}

void CheckProductDUsReferencedFromFeatureTree(const boost::shared_ptr<IProduct>& product,
                                              const boost::shared_ptr<std::vector<RevisionedID>>& duIds,
                                              const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    VELMORA_ASSERT(product);
    VELMORA_ASSERT(duIds);
    VELMORA_ASSERT(duIndex);
    InstallLog::Info(std::string("Checking DUs in product against DUs referenced from feature tree..."));

    const boost::shared_ptr<RevisionedIDSet> instanceDUs = boost::make_shared<RevisionedIDSet>();
    CollectProductInstanceDUs(duIndex, product->getRootFeature(), instanceDUs);
    const boost::shared_ptr<std::vector<RevisionedID>> patchDUs =
        ExpandPatchDURefs(duIds, GetPatchInstances(product), MakeInstallEntryForProduct(product));
    std::set<ResolvedID> referenced = ToResolvedIDs(*patchDUs);
    for (const RevisionedID& id : *instanceDUs)
        referenced.insert(id.GetResolvedID());

    const std::set<ResolvedID> productDUs = ToResolvedIDs(*duIds);
    const ResolvedID productDU = product->getId().GetResolvedID();
    for (const ResolvedID& du : productDUs)
    {
        if (du == productDU)
            continue;
        ResolvedID tested = du;
        bool testsCoreForm = false;
        if (du.Locale() != LangPackUtil::CoreProductTypeName)
        {
            const ResolvedID coreForm = ToCoreResolvedID(du);
            if (productDUs.count(coreForm) != 0)
            {
                tested = coreForm;
                testsCoreForm = true;
            }
        }
        if (referenced.count(tested) != 0)
            continue;
        if (testsCoreForm)
        {
            InstallLog::Error(
                L"DU in product (or the core form, for this localized DU) isn't referenced from the "
                L"feature tree: " +
                du.Text());
            InstallLog::Error(
                L"  Note that for componentized patches localized DUs are automatically included "
                L"when the core DU is referenced.");
        }
        else
        {
            InstallLog::Error(L"DU in product isn't referenced from the feature tree: " + du.Text());
        }
    }

    InstallLog::Info(std::string("Done checking DUs in product against DUs referenced from feature tree."));
}

bool InlinePatchVariantDUs(const std::wstring& variantFolder, const std::wstring& installRoot,
                           OverlayPairList& overlayPairs,
                           const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(modelManager);
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(variantFolder).list(names))
    {
        InstallLog::Error(std::string("Found variant folder in patch product but could not get DU folders."));
        return false;
    }

    const std::wstring cacheRoot = GetInstallCacheFolder(installRoot);
    const auto readCachedDU = [&modelManager](const std::wstring& cachedFolder, std::wstring& variant) {
        const boost::shared_ptr<InstallModel::IDeploymentUnit> cached =
            modelManager->GetDUModelForFolder(cachedFolder, true);
        if (cached)
            variant = cached->getVariant();
        return static_cast<bool>(cached);
    };
    const auto readCachedProduct = [&modelManager](const std::wstring& cachedFolder, std::wstring& variant) {
        const boost::shared_ptr<IProduct> cached = modelManager->GetProductModelForFolder(cachedFolder);
        if (cached)
            variant = cached->getVariant();
        return static_cast<bool>(cached);
    };

    for (const std::wstring& name : names)
    {
        const std::wstring folder = AddTrailingBackslash(JoinPath(variantFolder, name));
        // The product reader raises on a seed it cannot read; one such entry must not
        // keep the others from being inlined.
        try
        {
            if (const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                    modelManager->GetDUModelForFolder(folder, false))
                AddPairWhenNewer(folder, {du->getId(), du->getVariant()}, cacheRoot, readCachedDU,
                                 overlayPairs);
            else if (const boost::shared_ptr<IProduct> product =
                         modelManager->GetProductModelForFolder(folder))
                AddPairWhenNewer(folder, {product->getId(), product->getVariant()}, cacheRoot,
                                 readCachedProduct, overlayPairs);
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Error(L"Skipping variant DU folder whose model could not be read: " + folder);
            LogException(exception);
        }
        catch (const std::exception& exception)
        {
            InstallLog::Error(L"Skipping variant DU folder whose model could not be read: " + folder);
            InstallLog::Error(std::string(exception.what()));
        }
    }

    InstallLog::Info(L"Found " + std::to_wstring(overlayPairs.size()) + L" dus to inline.");
    return true;
}

// What is on disk after each step of the overlay, and after a crash at each, is argued
// at OverlayFolderAtomic (setuplib/AtomicFolderReplace.cpp). For the DU cache: the merged
// copy and the old DU wait in the scratch folder InstallData/tmp/, never beside the
// cached revisions, so a stray one is never read as a revision of the DU, and the
// scratch folder is cleared with the install data. A crash while the copy is made
// leaves the cached DU as it was, and the patch's next run inlines the variant again
// (it still outranks the cached DU). Only between setting the old DU aside and renaming
// the copy into its place is nothing in the cache; no code moves the old DU back: the
// DU cache's check for missing DU bundles reports it, and the next run that caches the
// DU from its media (the patch run again, a repair) puts it back.
bool OverlayDUFolder(const std::wstring& sourceFolder, const std::wstring& destinationFolder,
                     const std::wstring& installRoot,
                     const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(modelManager);
    const std::wstring cacheFolder = AbsoluteFolder(GetInstallCacheFolder(installRoot));
    // Every step below works on this resolved path, the one that was checked.
    const std::wstring destination = AbsoluteFolder(destinationFolder);
    if (!IsBelow(destination, cacheFolder))
    {
        InstallLog::Error(L"Refusing to overlay a folder outside the install cache: " + destinationFolder +
                          L"  Install cache: " + cacheFolder);
        return false;
    }

    switch (OverlayFolderAtomic(sourceFolder, destination,
                                GetInstallDataTempFolder(AddTrailingBackslash(installRoot))))
    {
    case OverlayResult::Overlaid:
        modelManager->EraseFolderMapping(destinationFolder);
        return true;
    case OverlayResult::CopyNotMade:
        InstallLog::Error(L"Failed to create backup folder for du to inline: " + destinationFolder);
        return false;
    case OverlayResult::SourceNotCopied:
        InstallLog::Error(L"Failed to copy du to inline over the copy of the cached du: " + sourceFolder);
        return false;
    case OverlayResult::TargetNotMoved:
        InstallLog::Error(std::string("Destination du to overlay is currently locked."));
        return false;
    case OverlayResult::CopyNotMovedIntoPlace:
        InstallLog::Error(L"Failed to move the overlaid du into the place of the cached du: " +
                          destinationFolder);
        return false;
    }
    VELMORA_FAIL(L"unknown result of OverlayFolderAtomic");
}
} // namespace PatchUtil
