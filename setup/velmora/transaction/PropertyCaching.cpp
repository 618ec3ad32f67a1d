// The property members of InstallManifest: the snapshots of a transaction in the working
// manifest and the DU properties of installed DUs in the current manifest.
#include "velmora/transaction/PropertyCaching.h"

#include "model/IDUIndex.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/ManifestSavepoint.h"

#include <boost/make_shared.hpp>
#include <tuple>

namespace
{
// CachePreExecuteProperties files its rows under this text and GetPreExecutePropertyBank looks
// them up by it, so the two must agree. The snapshot of a finished step is filed under the step's
// position instead.
const wchar_t* const PreExecuteCategory = L"pre-execute";
} // namespace

// The order is DU first, then name, then value. Because the value takes part, two entries with the
// same DU and name but different values both stay in a set, and UpdateDUProperties writes them in
// ascending order, so the greater value is the one stored.
bool CachedDUProperty::operator<(const CachedDUProperty& other) const
{
    // The DU ids are compared with < in both directions; only when neither is less do name and
    // value decide.
    if (duId < other.duId)
        return true;
    if (other.duId < duId)
        return false;
    return std::tie(name, value) < std::tie(other.name, other.value);
}

boost::shared_ptr<IPropertyProvider> ForceInstallNeedsRebootToFalse(
    const boost::shared_ptr<IPropertyBank>& bank)
{
    VELMORA_ASSERT(bank);
    const std::wstring installNeedsRebootId = GetSetupCorePropertyId(L"InstallNeedsReboot");
    if (!bank->getProperty(installNeedsRebootId))
        return bank;
    InstallLog::Info(L"Force " + installNeedsRebootId + L" to false");
    const auto overrides = boost::make_shared<BasicPropertyBank>();
    overrides->setValue(installNeedsRebootId, L"false");
    // The forced value lives in a bank of its own, chained with the given one, so the caller's
    // bank is not modified.
    return CreateChainedPropertyBank(bank, overrides);
}

std::set<CachedDUProperty> CollectDUPropertiesToCache(
    const boost::shared_ptr<IPropertyBank>& propBank,
    const boost::shared_ptr<std::set<RevisionedID>>& declaringDus,
    const boost::shared_ptr<InstallModel::IDUIndex>& duMap,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider)
{
    VELMORA_ASSERT(propBank);
    VELMORA_ASSERT(duMap);
    VELMORA_ASSERT(declaringDus);
    VELMORA_ASSERT(attributeProvider);

    // Core ids compare as identifiers do, with A-Z folded.
    std::set<std::wstring> coreIds;
    // Only core ids are collected, so a property qualified by another version of a listed DU also
    // passes this filter. The declaration lookup further down gets the full id and has the last
    // word.
    for (const RevisionedID& du : *declaringDus)
        coreIds.insert(ToLowerAscii(du.CoreID()));

    std::set<CachedDUProperty> kept;
    const boost::shared_ptr<std::vector<std::wstring>> ids = propBank->getPropertyIds();
    for (const std::wstring& id : *ids)
    {
        const std::wstring scope = PropertyUtil::GetScope(id);
        if (scope.empty())
        {
            InstallLog::Debug(L"Skip adding: " + id + L" - not a qualified DU property.");
            continue;
        }
        const RefID duId(scope);
        if (coreIds.count(ToLowerAscii(duId.CoreID())) == 0)
        {
            InstallLog::Debug(L"Skip adding: " + id + L" - in du " + duId.CoreID() +
                              L", which is not in target state.");
            continue;
        }
        // Kept only when declared and shown: the committed manifest outlives the run and
        // must never hold a hidden value, whether its DU or the product hides it.
        const boost::shared_ptr<InstallModel::IPropertyDeclaration> declaration =
            PropertyUtil::FindDUPropertyDeclarationByRefID(id, duMap);
        if (!declaration || !PropertyUtil::IsNotTrue(declaration) ||
            PropertyUtil::IsHiddenProperty(id, attributeProvider))
            continue;
        // The value is read and logged only after the filters above, so a value marked hidden does
        // not reach the log from here.
        const std::wstring value = propBank->getValue(id);
        // The name is stored without its scope because the DU id is kept beside it;
        // GetDUPropertyBank joins the two again.
        kept.insert(CachedDUProperty{duId, PropertyUtil::GetNameIfScoped(id), value});
        InstallLog::Debug(L"Adding property: " + id + L".  Value: " + value);
    }
    return kept;
}

// The manifest is recognised by pointer, not by content. One that is neither the current nor the
// working manifest gets an empty name.
std::wstring InstallManifest::FileNameOf(const boost::shared_ptr<IManifestDB>& manifest) const
{
    if (manifest == m_currentManifest)
        return InstallManifestFileName;
    if (manifest == m_workingManifest)
        return WorkingManifestFileName;
    return std::wstring();
}

// Builds a new bank from the working manifest's rows on each call. When no row matches, the result
// is an empty bank, not null.
boost::shared_ptr<IPropertyBank> InstallManifest::GetCachedPropertyBank(const std::wstring& category,
                                                                        bool isInstall)
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    ManifestProperty pattern;
    pattern.category = category;
    pattern.isInstall = isInstall ? 1 : 0;
    const boost::shared_ptr<std::vector<ManifestProperty>> rows = m_workingManifest->FindProperties(pattern);
    for (const ManifestProperty& row : *rows)
    {
        // An empty category is a wildcard to the library; only rows filed under
        // exactly the category asked for belong to it.
        if (row.category == category)
            bank->setValue(row.name, row.value);
    }
    return bank;
}

boost::shared_ptr<IPropertyBank> InstallManifest::GetPreExecutePropertyBank(bool isInstall)
{
    return GetCachedPropertyBank(PreExecuteCategory, isInstall);
}

// Writes every property of the bank, hidden ones included, which is why the working manifest has
// to be emptied once its transaction ends. Rows are added without looking for earlier ones;
// RegisterCurrentTransaction clears the working manifest before the first snapshot.
void InstallManifest::CacheProperties(const boost::shared_ptr<IPropertyBank>& propertyBank,
                                      const std::wstring& category, bool isInstall,
                                      const boost::shared_ptr<IManifestDB>& manifest)
{
    VELMORA_ASSERT(propertyBank);
    VELMORA_ASSERT(manifest);
    ManifestSavepoint savepoint(L"CacheProperties", manifest, FileNameOf(manifest));
    const boost::shared_ptr<std::vector<std::wstring>> ids = propertyBank->getPropertyIds();
    for (const std::wstring& id : *ids)
        manifest->AddProperty(ManifestProperty{id, propertyBank->getValue(id), category, isInstall ? 1 : 0});
    // Reached only when every row was added. An exception before this point leaves the savepoint
    // unreleased, and the rows added so far are rolled back.
    savepoint.Release();
}

void InstallManifest::CachePreExecuteProperties(const boost::shared_ptr<IPropertyBank>& propertyBank,
                                                bool isInstall)
{
    // CacheProperties opens its own savepoint inside this one, so the snapshot becomes a single
    // record under the outer name.
    ManifestSavepoint savepoint(L"CachePreExecuteProperties", m_workingManifest, WorkingManifestFileName);
    CacheProperties(propertyBank, PreExecuteCategory, isInstall, m_workingManifest);
    savepoint.Release();
}

boost::shared_ptr<IPropertyProvider> InstallManifest::GetDUPropertyBank(
    const boost::shared_ptr<std::set<RefID>>& duIds)
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    const boost::shared_ptr<std::vector<ManifestDUProperty>> rows = m_currentManifest->GetAllDUProperties();
    for (const ManifestDUProperty& row : *rows)
    {
        const RefID duId(row.duId);
        // A null set selects the rows of all DUs, while an empty set selects none.
        if (duIds && duIds->count(duId) == 0)
            continue;
        bank->setValue(PropertyUtil::QualifyId(row.name, duId), row.value);
    }
    // Only the returned provider reads the reboot flag as false; the stored row keeps its value.
    return ForceInstallNeedsRebootToFalse(bank);
}

void InstallManifest::RemoveDUProperties(const RefID& duId)
{
    VELMORA_ASSERT_MSG(!duId.IsEmpty(), L"An empty DU id would remove the properties of every DU.");
    ManifestSavepoint savepoint(L"RemoveDUProperties", m_currentManifest, InstallManifestFileName);
    // An empty field in the pattern matches anything, so leaving name and value empty deletes all
    // rows of this DU. An empty DU id would match in the same way, hence the assertion above.
    m_currentManifest->DeleteDUProperties(ManifestDUProperty{duId.Text(), std::wstring(), std::wstring()});
    savepoint.Release();
}

void InstallManifest::UpdateDUProperties(
    const boost::shared_ptr<IPropertyBank>& propBank,
    const boost::shared_ptr<std::vector<RevisionedID>>& dusToUninstall,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider)
{
    VELMORA_ASSERT(propBank);
    VELMORA_ASSERT(dusToUninstall);
    VELMORA_ASSERT(targetProcessedInstallState);
    VELMORA_ASSERT(attributeProvider);
    InstallLog::Info(L"** CACHING PROPERTIES...");

    const boost::shared_ptr<std::set<RevisionedID>> targetDUs =
        targetProcessedInstallState->GetRevisionedDUIds();
    const boost::shared_ptr<InstallModel::IDUIndex> targetIndex = targetProcessedInstallState->GetDUIndex();

    // Removals and writes share this savepoint, so a failure halfway cannot leave old rows deleted
    // with the new values missing.
    ManifestSavepoint savepoint(L"UpdateDUProperties", m_currentManifest, InstallManifestFileName);
    for (const RevisionedID& du : *dusToUninstall)
    {
        const RefID duId = du.GetRefID();
        // Rows are keyed without a revision. If revision 1 is uninstalled while the target state
        // holds revision 2 of the same DU, the lookup finds revision 2 and the rows stay, to be
        // overwritten below where a new value was kept.
        if (FindHighestRevisionDU(duId, targetIndex))
            continue;
        InstallLog::Debug(L"Removing all properties for du: " + duId.Text());
        RemoveDUProperties(duId);
    }

    const std::set<CachedDUProperty> kept =
        CollectDUPropertiesToCache(propBank, targetDUs, targetIndex, attributeProvider);
    // This loop only adds or overwrites. A stored property of a remaining DU that is not among the
    // kept ones stays as it was.
    for (const CachedDUProperty& property : kept)
    {
        // The value is left empty to match whatever is stored. With "A" stored and "B" to write, a
        // pattern holding "B" would miss the old row and a second one would be added; this one
        // finds "A" and replaces it.
        const ManifestDUProperty pattern{property.duId.Text(), property.name, std::wstring()};
        const ManifestDUProperty row{property.duId.Text(), property.name, property.value};
        if (!m_currentManifest->FindDUProperties(pattern)->empty())
            m_currentManifest->UpdateDUProperty(pattern, row);
        else
            m_currentManifest->AddDUProperty(row);
    }
    savepoint.Release();
}
