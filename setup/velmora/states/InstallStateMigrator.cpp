/*
 * Builds the install state that a setup change would lead to, without altering the state it starts
 * from. The factories look the product up in the base state's entry lists, assert that the change
 * fits, and wrap the base in the matching decorator; the filtering and folder-moving ones wrap it
 * without a lookup. Adding a product also walks a DU root folder to collect revisions and folders,
 * which the decorator then serves. The root is read in one of two layouts, install cache or
 * installation media, chosen from the path's text.
 */
#include "velmora/states/InstallStateMigrator.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <set>

using InstallModel::IProduct;

namespace
{
const wchar_t DUSeedFileName[] = L"seed.xml";
const wchar_t ProductSeedFileName[] = L"product.seed.xml";

// Decides from the path text alone, without touching the disk: the cache folder text may stand
// anywhere in the path, and case matters.
bool UsesInstallCacheLayout(const std::wstring& duRootFolder)
{
    return duRootFolder.find(InstallCacheFolderText) != std::wstring::npos;
}

// Joins the two parts as they are, so the folder must already end with a separator.
bool FileExists(const std::wstring& folder, const wchar_t* name)
{
    return PocoWrapper::File(folder + name).exists();
}

/// The first entry of the list whose product id matches; null when none does.
const InstallEntry* FindMatching(const std::vector<InstallEntry>& entries, const ResolvedID& productId)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&productId](const InstallEntry& entry) {
        // Compares the ids' texts exactly, so ids that differ only in case do not match.
        return entry.GetProductId().Text() == productId.Text();
    });
    // The pointer leads into the caller's vector, so the caller must keep that list alive for as
    // long as it uses the entry.
    return found != entries.end() ? &*found : nullptr;
}

// Uses InstallEntry equality, where FindMatching needs only a product id; it serves the factories
// that build a whole entry from a product model.
bool Holds(const std::vector<InstallEntry>& entries, const InstallEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

/// The texts log readers know the checks of an entry's absence by.
const char NotEnabledText[] =
    "std::find(installEntries->begin (), installEntries->end (), ie) == installEntries->end ()";
const char NotDisabledText[] =
    "std::find(disabledInstallEntries->begin (), disabledInstallEntries->end (), ie) == "
    "disabledInstallEntries->end ()";

/// The names of the folders listed in the folder, in listing order; each other entry is
/// skipped with a Warn line, since only folders can be DUs or revisions.
std::vector<std::wstring> ListFolders(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    PocoWrapper::File(folder).list(names);
    std::vector<std::wstring> folders;
    for (const std::wstring& name : names)
    {
        const std::wstring path = JoinPath(folder, name);
        if (PocoWrapper::File(path).isDirectory())
            folders.push_back(name);
        else
            InstallLog::Warn(L"GetIEDURevMapAndDUFolders: skipping an entry that is not a folder: " + path);
    }
    return folders;
}

/// The one revision of a DU folder on the media: its DU seed's, else its product seed's.
std::vector<std::wstring> MediaRevisions(const std::wstring& duFolder, IInstallModelManager& modelManager)
{
    std::vector<std::wstring> revisions;
    // The DU seed decides as soon as it exists: if its model cannot be had, the product seed is
    // not tried and the result stays empty, which GetIEDURevMapAndDUFolders turns into an
    // exception.
    if (FileExists(duFolder, DUSeedFileName))
    {
        if (const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                modelManager.GetDUModelForFolder(duFolder, true))
            revisions.push_back(du->getRevision());
    }
    else if (FileExists(duFolder, ProductSeedFileName))
    {
        if (const boost::shared_ptr<IProduct> product = modelManager.GetProductModelForFolder(duFolder))
            revisions.push_back(product->getRevision());
    }
    return revisions;
}

// Lets both adding factories pick the layout by the same test on the root path.
IEDURevMapAndDUFolders DUMapsFor(const std::wstring& duRootFolder,
                                 const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return GetIEDURevMapAndDUFolders(duRootFolder, UsesInstallCacheLayout(duRootFolder), modelManager);
}
} // namespace

namespace InstallStateMigrator
{
// The product must be absent from the enabled entries and present among the disabled ones. The
// entry found there, not one built from a product model, is what the new state shows as enabled.
boost::shared_ptr<IInstallState> EnableProduct(const boost::shared_ptr<IInstallState>& base,
                                               const ResolvedID& productId,
                                               const boost::shared_ptr<std::vector<std::wstring>>& instances,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(base);
    VELMORA_ASSERT(instances);
    const bool isEnabledIe = FindMatching(*base->GetEnabledInstallEntries(), productId) != nullptr;
    VELMORA_ASSERT_MSG(!isEnabledIe, L"Product to enable already enabled in install state.");
    // Held in a local because entry points into this list; with a temporary it would dangle by the
    // time the decorator copies it.
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = base->GetDisabledInstallEntries();
    const InstallEntry* entry = FindMatching(*disabled, productId);
    const bool isDisabledIe = entry != nullptr;
    VELMORA_ASSERT_MSG(isDisabledIe, L"Product to enable not disabled in install state.");
    // The instance list is copied, so later changes to the caller's vector cannot reach the new
    // state.
    return boost::make_shared<EnableProductInstallState>(
        base, *entry, boost::make_shared<std::vector<std::wstring>>(*instances), modelManager);
}

// The mirror of EnableProduct: the product must be enabled and not yet disabled. No instances are
// taken, since a disabled entry reports none.
boost::shared_ptr<IInstallState> DisableProduct(const boost::shared_ptr<IInstallState>& base,
                                                const ResolvedID& productId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(base);
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = base->GetEnabledInstallEntries();
    const InstallEntry* entry = FindMatching(*enabled, productId);
    const bool isEnabledIe = entry != nullptr;
    VELMORA_ASSERT_MSG(isEnabledIe, L"Product to disable not enabled in install state.");
    const bool isDisabledIe = FindMatching(*base->GetDisabledInstallEntries(), productId) != nullptr;
    VELMORA_ASSERT_MSG(!isDisabledIe, L"Disabled product already in install state.");
    return boost::make_shared<DisableProductInstallState>(base, *entry, modelManager);
}

// Replaces the instances of an enabled product with those of the feature tree. A product that is
// only disabled fails the assertion, since just the enabled list is searched.
boost::shared_ptr<IInstallState> ModifyProduct(const boost::shared_ptr<IInstallState>& base,
                                               const boost::shared_ptr<IProduct>& product,
                                               const boost::shared_ptr<IFeatureInfo>& featureTree)
{
    VELMORA_ASSERT(base);
    const InstallEntry ie = MakeInstallEntryForProduct(product);
    const boost::shared_ptr<std::vector<std::wstring>> instances = GetTargetInstanceIds(featureTree);
    VELMORA_ASSERT_AS(
        Holds(*base->GetEnabledInstallEntries(), ie),
        "std::find(installEntries->begin (), installEntries->end (), ie) != installEntries->end ()",
        L"Product not in install state.");
    return boost::make_shared<ModifyProductInstallState>(base, ie.GetId(), instances);
}

// Adds the product as enabled, with instances from the feature tree and with DUs from the folders
// under duRootFolder.
boost::shared_ptr<IInstallState> AddProduct(const boost::shared_ptr<IInstallState>& base,
                                            const boost::shared_ptr<IProduct>& product,
                                            const boost::shared_ptr<IFeatureInfo>& featureTree,
                                            const std::wstring& duRootFolder,
                                            const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(base);
    const InstallEntry ie = MakeInstallEntryForProduct(product);
    const boost::shared_ptr<std::vector<std::wstring>> instances = GetTargetInstanceIds(featureTree);
    // Only the enabled list is checked: an equal disabled entry is allowed, and the new state
    // hides it.
    VELMORA_ASSERT_AS(!Holds(*base->GetEnabledInstallEntries(), ie), NotEnabledText,
                      L"Product already in install state.");

    // Instance ids must differ by more than case. With "Abc1" and "abc1", both become "abc1", the
    // second insert reports no new element and the assertion names that second id.
    std::set<std::wstring> lowerCaseIds;
    for (const std::wstring& instanceId : *instances)
    {
        const bool isNewElement = lowerCaseIds.insert(PocoWrapper::toLower(instanceId)).second;
        VELMORA_ASSERT_MSG(isNewElement, L"Duplicate instance id: " + instanceId + L".  Product: " +
                                             product->getId().Text());
    }

    // Walks the disk and can throw Poco::DataFormatException for a DU folder without a revision;
    // the base is untouched then.
    const IEDURevMapAndDUFolders maps = DUMapsFor(duRootFolder, modelManager);
    return boost::make_shared<AddProductInstallState>(base, ie, instances, maps.revisions, maps.folders,
                                                      modelManager);
}

// Stricter than AddProduct about the base: the entry may be in neither list. There is no feature
// tree, as a disabled product has no instances.
boost::shared_ptr<IInstallState> AddDisabledProduct(
    const boost::shared_ptr<IInstallState>& base, const boost::shared_ptr<IProduct>& product,
    const std::wstring& duRootFolder, const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(base);
    const InstallEntry ie = MakeInstallEntryForProduct(product);
    VELMORA_ASSERT_AS(!Holds(*base->GetEnabledInstallEntries(), ie), NotEnabledText,
                      L"Product already in install state.");
    VELMORA_ASSERT_AS(!Holds(*base->GetDisabledInstallEntries(), ie), NotDisabledText,
                      L"Disabled product already in install state.");

    const IEDURevMapAndDUFolders maps = DUMapsFor(duRootFolder, modelManager);
    return boost::make_shared<AddDisabledProductInstallState>(base, ie, maps.revisions, maps.folders);
}

// Collects the ids of all matching entries, enabled or disabled, and hides them together, so one
// call can remove several entries.
boost::shared_ptr<IInstallState> RemoveProduct(const boost::shared_ptr<IInstallState>& base,
                                               const ResolvedID& productId,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(base);
    // When the locale part of the id holds the core product type name, the id stands for a core
    // product and its language packs go with it.
    const bool removesLangPacks = productId.Locale() == LangPackUtil::CoreProductTypeName;
    const auto removedInstallEntryIds = boost::make_shared<std::set<std::wstring>>();
    for (const boost::shared_ptr<std::vector<InstallEntry>>& entries :
         {base->GetEnabledInstallEntries(), base->GetDisabledInstallEntries()})
    {
        for (const InstallEntry& entry : *entries)
        {
            // An entry matches by its own id text or, for a core product, when its id reduced to
            // core form gives the same text. Without that second test the language packs would
            // stay behind.
            if (entry.GetProductId().Text() == productId.Text() ||
                (removesLangPacks && ToCoreResolvedID(entry.GetProductId()).Text() == productId.Text()))
                removedInstallEntryIds->insert(entry.GetId());
        }
    }
    // One match in either list is enough; none at all means the caller named a product the base
    // does not know.
    VELMORA_ASSERT_MSG(!removedInstallEntryIds->empty(), L"Product not in install state.");
    return boost::make_shared<RemoveProductInstallState>(base, removedInstallEntryIds, modelManager);
}

// The id is not checked against the base: an unknown one gives a state with empty entry lists, not
// a failure.
boost::shared_ptr<IInstallState> FilterInstallState(const boost::shared_ptr<IInstallState>& base,
                                                    const std::wstring& keptInstallEntryId)
{
    return boost::make_shared<FilteredInstallState>(keptInstallEntryId, base);
}

boost::shared_ptr<IInstallState> MigrateDUFolders(const boost::shared_ptr<IInstallState>& base,
                                                  const std::wstring& rootFolder)
{
    return boost::make_shared<MigratedDUFolderInstallState>(base, rootFolder);
}

// Only folder answers involve folderSource; entries, instances and revisions still come from base.
boost::shared_ptr<IInstallState> TakeDUFoldersFrom(const boost::shared_ptr<IInstallState>& base,
                                                   const boost::shared_ptr<IInstallState>& folderSource)
{
    return boost::make_shared<SourcedDUFolderInstallState>(base, folderSource);
}

// Returns the folder holding the setup core's DU seed, ending with a separator, or an empty string
// when there is none.
std::wstring FindSetupCorePrimeDUFolder(const std::wstring& duRootFolder)
{
    const std::wstring folder = AddTrailingBackslash(JoinPath(duRootFolder, GetSetupCoreDUFolderName()));
    // On media the seed lies directly in the DU folder; in the cache it lies one level deeper, in
    // a folder for each revision.
    if (!UsesInstallCacheLayout(duRootFolder))
        return FileExists(folder, DUSeedFileName) ? folder : std::wstring();
    std::vector<std::wstring> names;
    PocoWrapper::File(folder).list(names);
    // The first revision folder with a seed wins, in listing order; revisions are not compared, so
    // this need not be the newest.
    for (const std::wstring& name : names)
    {
        const std::wstring revisionFolder = AddTrailingBackslash(folder + name);
        if (FileExists(revisionFolder, DUSeedFileName))
            return revisionFolder;
    }
    return std::wstring();
}

// For callers that cannot go on without the folder: an empty result from
// FindSetupCorePrimeDUFolder becomes a failure whose text names the layout searched.
std::wstring GetSetupCorePrimeDUFolder(const std::wstring& duRootFolder)
{
    const std::wstring folder = FindSetupCorePrimeDUFolder(duRootFolder);
    if (folder.empty())
        VELMORA_FAIL(std::wstring(UsesInstallCacheLayout(duRootFolder)
                                      ? L"No revisions found in cache for du: "
                                      : L"No revisions found in installer for du: ") +
                     GetSetupCoreDUFolderName());
    return folder;
}
} // namespace InstallStateMigrator

// Fills both maps in one pass, so each revision listed for a DU also has a folder. One DU folder
// without a revision stops the whole walk with an exception, and no partial maps are returned.
IEDURevMapAndDUFolders GetIEDURevMapAndDUFolders(const std::wstring& duRootFolder, bool useCacheLayout,
                                                 const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(modelManager);
    IEDURevMapAndDUFolders maps{boost::make_shared<InstallStateMigrator::DURevisionMap>(),
                                boost::make_shared<InstallStateMigrator::DUFolderMap>()};
    // Logged, but the walk goes on. Every DU folder under the cache root is taken, with nothing
    // here to tell which install entry it belongs to.
    if (useCacheLayout)
        InstallLog::Error(
            L"GetIEDURevMapAndDUFolders is using the install cache to build a map of DU revisions "
            L"for a given install entry.  This will not be reliable and may lead to incorrect "
            L"results.");

    for (const std::wstring& name : ListFolders(duRootFolder))
    {
        const ResolvedID duId(name);
        const std::wstring duFolder = AddTrailingBackslash(JoinPath(duRootFolder, duId.Text()));
        // In the cache the subfolder names are themselves the revisions; on media the revision is
        // read from the seed's model, giving one at most.
        const std::vector<std::wstring> revisionFolders =
            useCacheLayout ? ListFolders(duFolder) : MediaRevisions(duFolder, *modelManager);
        // A DU folder without a seed that can be read is bad media or a damaged cache, not
        // an engine fault: the run ends through the driver's handler of Poco exceptions,
        // before anything is installed.
        if (revisionFolders.empty())
            throw Poco::DataFormatException(
                ToUtf8String((useCacheLayout ? L"No revisions found in cache for du: "
                                             : L"No revisions found in installer for du: ") +
                             duFolder));
        for (const std::wstring& revision : revisionFolders)
        {
            // In the cache, a DU folder with subfolders 1.0 and 1.1 gives two revisions, each with
            // its own subfolder. On media, a seed with revision 1.0 gives one, whose folder is the
            // DU folder itself.
            const RevisionedID revisionedId(duId, revision);
            (*maps.revisions)[duId].push_back(revisionedId);
            (*maps.folders)[revisionedId] =
                useCacheLayout ? AddTrailingBackslash(duFolder + revision) : duFolder;
        }
    }
    return maps;
}
