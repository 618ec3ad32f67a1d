#include "model/DUMapIndex.h"

#include "model/IDeploymentUnit.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
namespace
{
/// The object-model component of an identifier against a suffix ("32", "64", "nu").
/// A RevisionedID keeps the case it was given while its ResolvedID and RefID are
/// lower-cased, so "NU" must count as neutral here too: otherwise a DU found by its
/// resolved id would be invisible to a lookup by reference.
bool SameObjectModel(const std::wstring& component, const std::wstring& suffix)
{
    return CompareIdStrings(component, suffix) == 0;
}

template <class Key>
void InsertInto(std::map<Key, boost::shared_ptr<DUMapIndex::RevisionedIDSet>>& map, const Key& key,
                const RevisionedID& id)
{
    boost::shared_ptr<DUMapIndex::RevisionedIDSet>& ids = map[key];
    if (!ids)
        ids.reset(new DUMapIndex::RevisionedIDSet);
    ids->insert(id);
}
} // namespace

DUMapIndex::DUMapIndex() = default;

DUMapIndex::~DUMapIndex() = default;

bool DUMapIndex::hasDU(const RevisionedID& id) const
{
    return m_dus.find(id) != m_dus.end();
}

boost::shared_ptr<IDeploymentUnit> DUMapIndex::getDUForObjectModel(const RefID& refId,
                                                                   ObjectModel::ObjectModel objectModel) const
{
    const auto found = m_byReference.find(refId);
    if (found == m_byReference.end())
        return boost::shared_ptr<IDeploymentUnit>();

    const std::wstring wanted = ObjectModel::ToSuffix(objectModel);
    static const std::wstring neutral = ObjectModel::ToSuffix(ObjectModel::nu);
    boost::shared_ptr<IDeploymentUnit> fallback;
    for (const RevisionedID& id : *found->second)
    {
        const std::wstring component = id.ObjectModel();
        if (SameObjectModel(component, wanted))
            return getDU(id);
        // The last neutral variant in identifier order wins the fallback.
        if (SameObjectModel(component, neutral))
            fallback = getDU(id);
    }
    return fallback;
}

void DUMapIndex::getDUsForObjectModels(const RefID& refId, boost::shared_ptr<IDeploymentUnit> (&dus)[3]) const
{
    for (boost::shared_ptr<IDeploymentUnit>& du : dus)
        du.reset();
    const auto found = m_byReference.find(refId);
    if (found == m_byReference.end())
        return;

    // The answers of getDUForObjectModel in one pass: for each object model the first
    // revision of that variant in identifier order, else the last neutral one.
    static const std::wstring suffixes[3] = {ObjectModel::ToSuffix(ObjectModel::_64),
                                             ObjectModel::ToSuffix(ObjectModel::_32),
                                             ObjectModel::ToSuffix(ObjectModel::nu)};
    const RevisionedID* first[3] = {nullptr, nullptr, nullptr};
    const RevisionedID* lastNeutral = nullptr;
    for (const RevisionedID& id : *found->second)
    {
        const std::wstring component = id.ObjectModel();
        for (std::size_t model = 0; model < 3; ++model)
            if (!first[model] && SameObjectModel(component, suffixes[model]))
                first[model] = &id;
        if (SameObjectModel(component, suffixes[ObjectModel::nu]))
            lastNeutral = &id;
    }
    for (std::size_t model = 0; model < 3; ++model)
    {
        const RevisionedID* const chosen = first[model] ? first[model] : lastNeutral;
        if (!chosen)
            continue;
        // Mostly one DU answers all three: it is looked up once.
        for (std::size_t earlier = 0; earlier < model && !dus[model]; ++earlier)
            if ((first[earlier] ? first[earlier] : lastNeutral) == chosen)
                dus[model] = dus[earlier];
        if (!dus[model])
            dus[model] = getDU(*chosen);
    }
}

boost::shared_ptr<IDeploymentUnit> DUMapIndex::getDU(const RevisionedID& id) const
{
    const auto found = m_dus.find(id);
    return found == m_dus.end() ? boost::shared_ptr<IDeploymentUnit>() : found->second;
}

boost::shared_ptr<IDeploymentUnit> DUMapIndex::getDUForResolvedID(const ResolvedID& id) const
{
    const auto found = m_byResolvedId.find(id);
    if (found == m_byResolvedId.end() || found->second->empty())
        return boost::shared_ptr<IDeploymentUnit>();
    return getDU(*found->second->begin());
}

std::wstring DUMapIndex::getDURootFolder(const RevisionedID& id) const
{
    const auto found = m_rootFolders.find(id);
    if (found == m_rootFolders.end())
    {
        InstallLog::Error(L"DUMapIndex::getDURootFolder: no root folder for du with id: " + id.w_str());
        return std::wstring();
    }
    return found->second;
}

bool DUMapIndex::isEmpty() const
{
    return m_dus.empty();
}

void DUMapIndex::AddDU(const boost::shared_ptr<IDeploymentUnit>& du)
{
    VELMORA_ASSERT(du);
    const RevisionedID id = du->getId();
    VELMORA_ASSERT(!du->getId().CoreID().empty());

    // operator[] keeps the first key spelling and takes the new model: ids that differ
    // only in ASCII case are one key.
    m_dus[id] = du;
    InsertInto(m_byResolvedId, id.GetResolvedID(), id);
    InsertInto(m_byReference, id.GetRefID(), id);
#ifndef NDEBUG
    // Only the two sets this DU joined have changed. Checking just those keeps a debug
    // build's index linear in its DUs; a whole check per DU made indexing 10,000 DUs
    // quadratic.
    CheckSet(*m_byResolvedId.find(id.GetResolvedID())->second);
    CheckSet(*m_byReference.find(id.GetRefID())->second);
#endif
}

void DUMapIndex::setDURootFolder(const RevisionedID& id, const std::wstring& folder)
{
    // A folder is not part of the identifier sets the invariants speak of.
    m_rootFolders[id] = folder;
}

void DUMapIndex::CheckInvariants() const
{
    CheckSets(m_byResolvedId);
    CheckSets(m_byReference);
}

template <class Map> void DUMapIndex::CheckSets(const Map& map) const
{
    for (const auto& entry : map)
    {
        VELMORA_ASSERT_MSG(entry.second, L"DU index holds an empty identifier set");
        CheckSet(*entry.second);
    }
}

void DUMapIndex::CheckSet(const RevisionedIDSet& set) const
{
    VELMORA_ASSERT_MSG(!set.empty(), L"DU index holds an empty identifier set");
    for (const RevisionedID& id : set)
        VELMORA_ASSERT_MSG(hasDU(id), L"DU index set names a DU the index lacks: " + id.w_str());
}
} // namespace InstallModel
