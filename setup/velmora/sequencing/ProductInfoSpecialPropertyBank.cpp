/*
 * Answers computed, read-only properties about a product: installed versions, instance states, DU
 * folders, revisions and planned actions, and whether a property is needed. getProperty
 * lower-cases the id, recognises a family by prefix and suffix, and passes the part between them
 * to that family's helper. Some helpers read the current state, the feature infos or the folder
 * map directly; DU actions and required properties need the delta between the current state and
 * the provider's target state. That delta and the property ids collected from it are cached under
 * the feature selection and language packs, so a changed selection gets its own record.
 */
#include "velmora/sequencing/ProductInfoSpecialPropertyBank.h"

#include "InstallModelImpl/RootSequence.h"
#include "model/IFeature.h"
#include "model/IFeatureInfo.h"
#include "model/IInstallDelta.h"
#include "model/IInstance.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/TargetInstallStateCalculator.h"

#include <boost/make_shared.hpp>

namespace
{
// These texts are compared with the lower-cased id, so they must be lower case themselves. An id
// is built as prefix, middle, suffix: "$du$abc$action" asks for the action of the DU "abc".
const wchar_t* const ProductId = L"$product.id";
const wchar_t* const ProductPrefix = L"$product$";
const wchar_t* const InstalledVersionSuffix = L"$installedversion";
const wchar_t* const InstancePrefix = L"$instance$";
const wchar_t* const InstalledSuffix = L"$installed";
const wchar_t* const InstallingSuffix = L"$installing";
const wchar_t* const DUPrefix = L"$du$";
const wchar_t* const DirRequiredSuffix = L"$dir-required";
const wchar_t* const InstalledRevisionSuffix = L"$installedrevision";
const wchar_t* const ActionSuffix = L"$action";
const wchar_t* const PropertyPrefix = L"$property$";
const wchar_t* const IsRequiredSuffix = L"$isrequired";

// Two texts that differ only in letter case: log readers search for either.
const char* const NoCurrentStateMessage =
    "Trying to query currentinstallstate-based special property in 1st or 3rd sequence.";
const char* const NoCurrentStateActionMessage =
    "Trying to query CurrentInstallState-based special property in 1st or 3rd sequence.";

// InstanceInstalled answers with one of these two. PropertyRequired uses only the first and says
// no with an empty text.
const wchar_t* const TrueText = L"true";
const wchar_t* const FalseText = L"false";

bool IsDebugRun(const boost::shared_ptr<InstallData>& installData)
{
    // Read anew at each calculation, so a changed flag applies to the next one; a delta that is
    // already cached is not recalculated for it.
    return PropertyUtil::IsTrue(installData->GetPropBankWithSpecialProperties()->getValue(L"$debug"));
}

/// True, with the revision, when a DU of the list has that ResolvedID text; the first
/// such DU counts.
bool FindFirstRevision(const std::vector<RevisionedID>& duList, const std::wstring& resolvedId,
                       std::wstring& revision)
{
    for (const RevisionedID& du : duList)
    {
        // An exact comparison, so the caller must pass the text in the form that ResolvedID::Text
        // gives.
        if (du.GetResolvedID().Text() == resolvedId)
        {
            revision = du.Revision();
            return true;
        }
    }
    return false;
}

/// The revision of the DU in the list; "" when the list lacks it.
std::wstring LookUpDURevision(const boost::shared_ptr<std::vector<RevisionedID>>& duList,
                              const ResolvedID& duId)
{
    VELMORA_ASSERT(duList);
    std::wstring duRevision;
    // An empty revision is the sign for "not in the list", so a listed DU has to carry a non-empty
    // one. Otherwise GetDUAction would take a planned or installed DU for an absent one.
    if (FindFirstRevision(*duList, duId.Text(), duRevision))
        VELMORA_ASSERT(!duRevision.empty());
    return duRevision;
}

std::wstring InstallingStateText(InstallingState state)
{
    switch (state)
    {
    case InstallingState::NoChange:
        return L"nochange";
    case InstallingState::Install:
        return L"install";
    case InstallingState::Uninstall:
        return L"uninstall";
    case InstallingState::Unknown_Instance:
        // The property still gets a value, so a condition that reads it compares against
        // "unknown_instance" and does not see an unset property.
        InstallLog::Error(L"ProductInfoSpecialPropertyBank: Unknown instance. ");
        return L"unknown_instance";
    case InstallingState::Repair:
        return L"repair";
    case InstallingState::Patch:
        return L"patch";
    }
    // A value outside the enumeration, from a stored state no reader checks.
    InstallLog::Error(L"ProductInfoSpecialPropertyBank: Unknown installing state. ");
    return L"error";
}
} // namespace

// ---- Target-state providers

TargetProcessedInstallStateFromFeatureInfoProvider::TargetProcessedInstallStateFromFeatureInfoProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& productDUFolder,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
    : m_product(product), m_rootFeatureInfo(rootFeatureInfo), m_currentInstallState(currentInstallState),
      m_productDUFolder(productDUFolder), m_installData(installData), m_modelManager(modelManager)
{
    VELMORA_ASSERT(m_product);
    VELMORA_ASSERT(m_rootFeatureInfo);
    VELMORA_ASSERT(m_currentInstallState);
    VELMORA_ASSERT(m_installData);
    VELMORA_ASSERT(m_modelManager);
}

boost::shared_ptr<IProcessedInstallState> TargetProcessedInstallStateFromFeatureInfoProvider::
    GetTargetProcessedInstallState()
{
    // Nothing is kept between calls: the language packs and the feature tree are read as they are
    // now. The bank's delta cache is what spares this work for a selection it has already seen.
    const boost::shared_ptr<std::vector<std::wstring>> selected =
        LangPackUtil::GetSelectedLangPacks(m_installData);
    const boost::shared_ptr<IInstallState> target =
        CalculateTargetInstallState(m_currentInstallState, m_product, m_productDUFolder, m_rootFeatureInfo,
                                    m_installData->GetBootstrapperFolder(), selected, m_modelManager);
    // The second step turns the plain target state into the processed form that the delta
    // calculation and the sequencer take.
    return GetProcessedInstallState(target, m_modelManager, IsDebugRun(m_installData));
}

SimpleTargetProcessedInstallStateProvider::SimpleTargetProcessedInstallStateProvider(
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState)
    : m_targetProcessedInstallState(targetProcessedInstallState)
{
}

boost::shared_ptr<IProcessedInstallState> SimpleTargetProcessedInstallStateProvider::
    GetTargetProcessedInstallState()
{
    // The same object whatever the selection. The bank still calculates a delta per selection,
    // because that calculation also takes the feature tree.
    return m_targetProcessedInstallState;
}

boost::shared_ptr<ITargetProcessedInstallStateProvider>
CreateTargetProcessedInstallStateFromFeatureInfoProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& productDUFolder,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return boost::make_shared<TargetProcessedInstallStateFromFeatureInfoProvider>(
        product, rootFeatureInfo, currentInstallState, productDUFolder, installData, modelManager);
}

boost::shared_ptr<ITargetProcessedInstallStateProvider> CreateSimpleTargetProcessedInstallStateProvider(
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState)
{
    return boost::make_shared<SimpleTargetProcessedInstallStateProvider>(targetProcessedInstallState);
}

// ---- The bank

ProductInfoSpecialPropertyBank::ProductInfoSpecialPropertyBank(
    const FeatureInfoMap& featureInfos, const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const boost::shared_ptr<InstallModel::IProduct>& product, const RequiredDUFolderMap& requiredDUFolders,
    const boost::shared_ptr<IProcessedInstallState>& currentState,
    const boost::shared_ptr<ITargetProcessedInstallStateProvider>& targetProvider,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
    : ReadOnlySpecialPropertyBank(L"ProductInfoSpecialPropertyBank"), m_featureInfos(featureInfos),
      m_rootFeatureInfo(rootFeatureInfo), m_product(product), m_requiredDUFolders(requiredDUFolders),
      m_currentState(currentState), m_targetProvider(targetProvider), m_installData(installData),
      m_modelManager(modelManager)
{
    // The current state is left out of these checks on purpose of the contract: null is a legal
    // value, and the families that need the state then answer null.
    VELMORA_ASSERT(m_rootFeatureInfo);
    VELMORA_ASSERT(m_product);
    VELMORA_ASSERT(m_targetProvider);
    VELMORA_ASSERT(m_installData);
    VELMORA_ASSERT(m_modelManager);
    InstallLog::Info(m_currentState
                         ? L"Creating product info special property bank for ui sequence with solid "
                           L"current install state object."
                         : L"Creating product info special property bank for ui sequence with null "
                           L"current install state object.");
    VELMORA_CHECK_INVARIANTS(*this);
}

// Tests the families in turn and returns at the first match. Null means that this bank has no such
// property, while a property with an empty value is a real answer, for example for a product that
// is not installed. The state check follows the match, so its Error line appears only for ids that
// need the state.
boost::shared_ptr<Property> ProductInfoSpecialPropertyBank::getProperty(const std::wstring& id)
{
    // The id must hold the prefix and the suffix whole.
    const SuffixInPrefix overlap = SuffixInPrefix::NoMatch;
    // Used for matching and lookups only; the answers are made with the id as the caller wrote it.
    // The middle part is therefore lower case, and the helpers must compare it with lower-cased or
    // normalised ids.
    const std::wstring folded = ToLower(id);
    std::wstring middle;
    // Answers nothing, after its line, when a family needs the current state.
    const auto missingCurrentState = [this](const char* message) {
        // A result of true obliges the caller to return null at once, as the helpers behind it
        // dereference the current state without a further check.
        if (m_currentState)
            return false;
        InstallLog::Error(std::string(message));
        return true;
    };

    if (folded == ProductId)
        return AnswerProperty(id, m_product->getId().w_str());
    if (MatchFamily(folded, ProductPrefix, InstalledVersionSuffix, overlap, middle))
    {
        if (missingCurrentState(NoCurrentStateMessage))
            return boost::shared_ptr<Property>();
        return AnswerInstalledVersion(id, middle);
    }
    if (MatchFamily(folded, InstancePrefix, InstalledSuffix, overlap, middle))
    {
        if (missingCurrentState(NoCurrentStateMessage))
            return boost::shared_ptr<Property>();
        return AnswerProperty(id, InstanceInstalled(middle));
    }
    // Needs no current state: the answer comes from the feature infos, so it is available in
    // sequences where the installed question is not.
    if (MatchFamily(folded, InstancePrefix, InstallingSuffix, overlap, middle))
        return AnswerInstalling(id, middle);
    // Also independent of the current state, since the folders were handed over at construction.
    if (MatchFamily(folded, DUPrefix, DirRequiredSuffix, overlap, middle))
        return AnswerDirRequired(id, middle);
    if (MatchFamily(folded, DUPrefix, InstalledRevisionSuffix, overlap, middle))
    {
        if (missingCurrentState(NoCurrentStateMessage))
            return boost::shared_ptr<Property>();
        return AnswerProperty(id, InstalledRevision(middle));
    }
    if (MatchFamily(folded, DUPrefix, ActionSuffix, overlap, middle))
    {
        if (missingCurrentState(NoCurrentStateActionMessage))
            return boost::shared_ptr<Property>();
        return AnswerProperty(id, DUAction(middle));
    }
    if (MatchFamily(folded, PropertyPrefix, IsRequiredSuffix, overlap, middle))
    {
        if (missingCurrentState(NoCurrentStateMessage))
            return boost::shared_ptr<Property>();
        return AnswerProperty(id, PropertyRequired(middle));
    }
    // An id outside the families gets null without a log line.
    return boost::shared_ptr<Property>();
}

// Lists only the ids that can be enumerated from the feature infos and the folder map. The product
// id, versions, revisions, DU actions and required questions are answered by getProperty but do
// not appear here.
boost::shared_ptr<std::vector<std::wstring>> ProductInfoSpecialPropertyBank::getPropertyIds()
{
    const boost::shared_ptr<std::vector<std::wstring>> ids = boost::make_shared<std::vector<std::wstring>>();
    // Several features may carry the same instance; the set lets its ids into the list once.
    std::set<std::wstring> listed;
    for (const auto& entry : m_featureInfos)
    {
        const boost::shared_ptr<IInstance> instance = entry.second->GetInstance();
        if (!instance)
            continue;
        // Lower-cased before the duplicate check, so two spellings of one instance count as one.
        const std::wstring instanceId = ToLower(instance->getId());
        if (!listed.insert(instanceId).second)
            continue;
        // Without a current state getProperty answers null for this id, so it is not offered.
        if (m_currentState)
            ids->push_back(InstancePrefix + instanceId + InstalledSuffix);
        ids->push_back(InstancePrefix + instanceId + InstallingSuffix);
    }
    // The map's keys are unique, so no duplicate check is needed for these ids.
    for (const auto& entry : m_requiredDUFolders)
        ids->push_back(DUPrefix + entry.first.w_str() + DirRequiredSuffix);
    return ids;
}

// Derives the action from three revisions of one DU: installed, to install and to uninstall, each
// empty when its list lacks the DU. With 1.0 installed and 1.0 to uninstall, installing 2.0 is an
// upgrade, 1.0 a repair, 0.9 a downgrade, and installing nothing an uninstall. With both planned
// revisions empty the answer is "nochange", even for an installed DU. Contradictory combinations
// give "error" as the value.
std::wstring ProductInfoSpecialPropertyBank::GetDUAction(
    const ResolvedID& duId, const boost::shared_ptr<std::vector<RevisionedID>>& installedDUs,
    const boost::shared_ptr<IInstallDelta>& delta)
{
    VELMORA_ASSERT(delta);
    const std::wstring installed = LookUpDURevision(installedDUs, duId);
    const std::wstring toInstall = LookUpDURevision(delta->GetDUsToInstall(), duId);
    const std::wstring toUninstall = LookUpDURevision(delta->GetDUsToUninstall(), duId);

    if (toUninstall.empty())
    {
        if (toInstall.empty())
            return L"nochange";
        // A plan that replaces an installed DU also lists the old revision for removal. An install
        // alone is therefore valid only when the DU is not installed yet.
        return installed.empty() ? L"install" : L"error";
    }
    // The plan may remove only the revision that is installed. The emptiness test comes first, so
    // the version comparison gets two non-empty revisions, and spellings that compare as equal
    // versions are accepted.
    if (installed.empty() || CompareVersions(installed, toUninstall) != 0)
        return L"error";
    if (toInstall.empty())
        return L"uninstall";
    // Compares the new revision with the removed one, so a positive result means that the new one
    // is higher. Swapping the arguments would exchange upgrade and downgrade.
    const int comparison = CompareVersions(toInstall, toUninstall);
    if (comparison == 0)
        return L"repair";
    return comparison > 0 ? L"upgrade" : L"downgrade";
}

// Checked at the end of construction and after each insertion into either cache, so code that
// fills a cache must leave both rules true at that point.
void ProductInfoSpecialPropertyBank::CheckInvariants() const
{
    for (const auto& entry : m_deltaCache)
    {
        VELMORA_ASSERT_MSG(entry.second.delta && entry.second.target,
                           L"1. A delta record holds a delta and its target.");
    }
    for (const auto& entry : m_requiredPropertyCache)
    {
        // Both caches use the same selection key. The rule holds because RequiredPropertyIds
        // obtains the delta before it stores its own set; dropping a delta record means dropping
        // the property ids under that key too.
        VELMORA_ASSERT_MSG(m_deltaCache.count(entry.first) == 1,
                           L"2. Required property ids are cached only beside their delta.");
    }
}

boost::shared_ptr<Property> ProductInfoSpecialPropertyBank::AnswerInstalledVersion(
    const std::wstring& askedId, const std::wstring& productId) const
{
    const boost::shared_ptr<std::vector<InstallEntry>> installedEntries =
        m_currentState->GetEnabledInstallEntries();
    VELMORA_ASSERT(installedEntries);
    for (const InstallEntry& entry : *installedEntries)
    {
        // The entry's id is brought into ResolvedID form before the comparison, while the version
        // comes from the entry's product id. The first matching entry answers.
        if (ResolvedID(entry.GetId()).Text() == productId)
            return AnswerProperty(askedId, entry.GetProductId().Version());
    }
    // A product that is not installed still yields a property, with an empty value; null is left
    // for the case without a current state.
    return AnswerProperty(askedId, std::wstring());
}

std::wstring ProductInfoSpecialPropertyBank::InstanceInstalled(const std::wstring& middle) const
{
    std::wstring installEntryId;
    std::wstring instanceId;
    // Splits at the first separator: "abc$main" asks for instance "main" of the entry "abc". A
    // plain "main" asks for that instance of this bank's own product. Further separators stay in
    // the instance id.
    const std::size_t separator = middle.find(L'$');
    if (separator != std::wstring::npos)
    {
        installEntryId = middle.substr(0, separator);
        instanceId = middle.substr(separator + 1);
        // An entry written with its revision names the entry of its ResolvedID.
        if (installEntryId.find(L',') != std::wstring::npos)
            installEntryId = RevisionedID(installEntryId).GetResolvedID().w_str();
    }
    else
    {
        installEntryId = m_product->getId().GetResolvedID().w_str();
        instanceId = middle;
    }
    // Reached for a middle part that starts with the separator, such as "$main". It counts as not
    // installed, and the state is not asked about an empty id.
    if (installEntryId.empty())
        return FalseText;

    const boost::shared_ptr<std::vector<std::wstring>> instances =
        m_currentState->GetInstances(installEntryId);
    VELMORA_ASSERT(instances);
    for (const std::wstring& instance : *instances)
    {
        // The asked id is already lower case, so the stored one has to be lowered for the two to
        // match.
        if (ToLower(instance) == instanceId)
            return TrueText;
    }
    return FalseText;
}

boost::shared_ptr<Property> ProductInfoSpecialPropertyBank::AnswerInstalling(
    const std::wstring& askedId, const std::wstring& instanceId) const
{
    // Two lookups are needed: the product's model leads from the instance id to a feature, and the
    // feature's id then leads to the feature info that holds the selection.
    const boost::shared_ptr<InstallModel::IFeature> feature =
        FindFeatureByInstanceId(m_product->getRootFeature(), instanceId);
    // An instance that no feature of the product has gives null, without a log line.
    if (!feature)
        return boost::shared_ptr<Property>();
    const std::wstring featureId = ToLower(feature->getId());
    boost::shared_ptr<IFeatureInfo> featureInfo;
    // The map is searched by lower-cased feature id, so its keys must be stored in that form.
    const auto found = m_featureInfos.find(featureId);
    if (found != m_featureInfos.end())
        featureInfo = found->second;
    else
        InstallLog::Error(L"No feature with id: " + featureId);
    // A feature of the model must have its info in the map. The Error line above comes first, so
    // the log names the feature before the assertion fires.
    VELMORA_ASSERT(featureInfo);
    return AnswerProperty(askedId, InstallingStateText(featureInfo->GetInstallingState(true)));
}

boost::shared_ptr<Property> ProductInfoSpecialPropertyBank::AnswerDirRequired(const std::wstring& askedId,
                                                                              const std::wstring& duId) const
{
    // The text is turned into a ResolvedID because the map is keyed and compared by that type.
    const auto found = m_requiredDUFolders.find(ResolvedID(duId));
    if (found == m_requiredDUFolders.end())
    {
        InstallLog::Error(L"ProductInfoSpecialPropertyBank: No required du with resolved id: " + duId);
        // Unlike an uninstalled product or DU, an unlisted one is no empty answer here: the
        // property does not exist and the log says why.
        return boost::shared_ptr<Property>();
    }
    return AnswerProperty(askedId, found->second);
}

std::wstring ProductInfoSpecialPropertyBank::InstalledRevision(const std::wstring& duId) const
{
    const boost::shared_ptr<std::set<RevisionedID>> installed = m_currentState->GetRevisionedDUIds();
    for (const RevisionedID& du : *installed)
    {
        // If the state holds several revisions of the DU, the first in the set's order answers. An
        // empty result means that the DU is not installed.
        if (du.GetResolvedID().Text() == duId)
            return du.Revision();
    }
    return std::wstring();
}

std::wstring ProductInfoSpecialPropertyBank::DUAction(const std::wstring& duId)
{
    const DeltaRecord& record = DeltaForCurrentSelection();
    // The installed DUs are copied from the set into a vector because GetDUAction searches all
    // three lists in the same way.
    return GetDUAction(ResolvedID(duId), RevisionedIDSetToVector(m_currentState->GetRevisionedDUIds()),
                       record.delta);
}

std::wstring ProductInfoSpecialPropertyBank::PropertyRequired(const std::wstring& propertyId)
{
    // Turns the lower-cased id from the question into the id as declared, which also shows whether
    // the property exists.
    const std::wstring declaredId = m_installData->GetPropertyResolver()->GetDeclaredId(propertyId, L"");
    if (declaredId.empty())
    {
        InstallLog::Error(L"Attempting to call $property$<property.id>$isRequired for a property that could "
                          L"not be found: " +
                          propertyId);
        // An undeclared property gets an empty value, the same as one that is not required; only
        // the Error line tells the two apart.
        return std::wstring();
    }
    // The id is folded with ToLowerAscii for the search, so the collected set must hold ids folded
    // in the same way. A negative answer is empty, so a comparison with "false" does not match it.
    return RequiredPropertyIds().count(ToLowerAscii(declaredId)) != 0 ? TrueText : std::wstring();
}

// Built afresh for each lookup, so nobody has to clear the caches when the selection changes.
// Going back to an earlier selection finds its earlier record again.
ProductInfoSpecialPropertyBank::SelectionKey ProductInfoSpecialPropertyBank::CurrentSelectionKey() const
{
    // The selected language packs decide the target state as much as the features do.
    return SelectionKey(GetFeatureSelectionKey(m_rootFeatureInfo),
                        *LangPackUtil::GetSelectedLangPacks(m_installData));
}

// Requires a current state, which getProperty has checked before any path leads here. Returns a
// reference into the cache, so records must not be erased while a caller still uses one.
const ProductInfoSpecialPropertyBank::DeltaRecord& ProductInfoSpecialPropertyBank::DeltaForCurrentSelection()
{
    const SelectionKey key = CurrentSelectionKey();
    const auto cached = m_deltaCache.find(key);
    if (cached != m_deltaCache.end())
        return cached->second;

    DeltaRecord record;
    // The target has to be known first, since the delta is the difference between it and the
    // current state. It is stored beside the delta because RequiredPropertyIds needs both, and
    // they must belong to the same selection.
    record.target = m_targetProvider->GetTargetProcessedInstallState();
    record.delta = CalculateInstallDelta(m_currentState, record.target, m_rootFeatureInfo,
                                         IsDebugRun(m_installData), m_product);
    const DeltaRecord& stored = m_deltaCache.emplace(key, record).first->second;
    VELMORA_CHECK_INVARIANTS(*this);
    return stored;
}

// Collects the property ids referenced by the sequences that the present selection would run.
// Calculating those sequences is the costly part, so the set is kept per selection, like the delta
// it is built from.
const ProductInfoSpecialPropertyBank::PropertyIdSet& ProductInfoSpecialPropertyBank::RequiredPropertyIds()
{
    const SelectionKey key = CurrentSelectionKey();
    const auto cached = m_requiredPropertyCache.find(key);
    if (cached != m_requiredPropertyCache.end())
        return cached->second;

    // Fetching the delta first also puts its record into the delta cache under the same key, which
    // the second invariant demands before the set is stored.
    const DeltaRecord& record = DeltaForCurrentSelection();
    const DUSequencer::CalculatedRootSequences roots = DUSequencer::CalculateRootSequences(
        record.delta, m_currentState, record.target,
        ObjectModel::FromString(m_product->getDefaultObjectModel()), m_modelManager);
    // Both sides add to this one set, so a property counts as required when either the uninstall
    // or the install sequence refers to it.
    PropertyIdSet required;
    // The uninstall side runs against the installed DUs, the install side against the
    // target's, each resolving names in the DUs it runs with.
    CollectReferencedPropertyIds(required, roots.uninstallRootSequence,
                                 m_installData->GetProductModelPropertyResolver());
    // A resolver of its own is built over the target's DU index, so that names in DUs which are
    // only about to be installed can be resolved.
    CollectReferencedPropertyIds(
        required, roots.installRootSequence,
        boost::make_shared<PropertyResolver>(m_product, record.target->GetDUIndex()));
    const PropertyIdSet& stored = m_requiredPropertyCache.emplace(key, required).first->second;
    VELMORA_CHECK_INVARIANTS(*this);
    return stored;
}

boost::shared_ptr<IPropertyBank> CreateProductInfoSpecialPropertyBank(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const std::map<ResolvedID, std::wstring>& requiredDUFolders,
    const boost::shared_ptr<IProcessedInstallState>& currentState,
    const boost::shared_ptr<ITargetProcessedInstallStateProvider>& targetProvider,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    // The map is built from the same tree that is passed as the root. Lookups by feature id and
    // the selection key thus describe the same features.
    ProductInfoSpecialPropertyBank::FeatureInfoMap featureInfos;
    BuildFeatureIdMap(rootFeatureInfo, featureInfos);
    return boost::make_shared<ProductInfoSpecialPropertyBank>(featureInfos, rootFeatureInfo, product,
                                                              requiredDUFolders, currentState, targetProvider,
                                                              installData, modelManager);
}
