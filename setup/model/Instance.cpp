/*
 * Holds two parallel sets of data for one instance, its DU references and its product DU
 * references, each an ordered list plus a map from reference to object models. The add methods
 * fill them and the getters hand out the shared containers themselves, not copies. List and map
 * are filled separately, so a reference can be listed without having object models.
 */
#include "model/Instance.h"

#include <boost/make_shared.hpp>

namespace InstallModel
{
// Both lists exist from the start, so the add methods can dereference them unchecked. Type 0 keeps
// an instance out of the patch instances, which have type 1.
Instance::Instance()
    : m_installType(0), m_duRefs(boost::make_shared<RefIDList>()),
      m_productDURefs(boost::make_shared<RefIDList>())
{
}

Instance::~Instance() = default;

std::wstring Instance::getId() const
{
    return m_id;
}

boost::shared_ptr<IInstance::RefIDList> Instance::getDURefs() const
{
    return m_duRefs;
}

boost::shared_ptr<IInstance::ObjectModelSet> Instance::getDUObjectModels(const RefID& refId) const
{
    // Null when no object model was added for the reference; CollectInstanceDUs skips such a
    // reference.
    return FindObjectModels(m_duObjectModels, refId);
}

boost::shared_ptr<IInstance::RefIDList> Instance::getProductDURefs() const
{
    return m_productDURefs;
}

boost::shared_ptr<IInstance::ObjectModelSet> Instance::getProductDUObjectModels(const RefID& refId) const
{
    return FindObjectModels(m_productDUObjectModels, refId);
}

std::int32_t Instance::getInstallType() const
{
    return m_installType;
}

void Instance::setId(const std::wstring& id)
{
    m_id = id;
}

void Instance::setInstallType(std::int32_t installType)
{
    m_installType = installType;
}

void Instance::addDURefs(const std::vector<RefID>& refs)
{
    // Appends, so order and duplicates are kept, and holders of the list from getDURefs see the
    // additions.
    m_duRefs->insert(m_duRefs->end(), refs.begin(), refs.end());
}

void Instance::addProductDURefs(const std::vector<RefID>& refs)
{
    m_productDURefs->insert(m_productDURefs->end(), refs.begin(), refs.end());
}

void Instance::addDUObjectModel(const RefID& refId, const std::wstring& objectModel,
                                const std::wstring& fallback)
{
    AddObjectModel(m_duObjectModels, refId, objectModel, fallback);
}

void Instance::addProductDUObjectModel(const RefID& refId, const std::wstring& objectModel,
                                       const std::wstring& fallback)
{
    AddObjectModel(m_productDUObjectModels, refId, objectModel, fallback);
}

void Instance::AddObjectModel(ObjectModelMap& map, const RefID& refId, const std::wstring& objectModel,
                              const std::wstring& fallback)
{
    // Bound by reference, so the set created below is stored in the map itself.
    boost::shared_ptr<ObjectModelSet>& models = map[refId];
    if (!models)
        models = boost::make_shared<ObjectModelSet>();
    // An empty objectModel with fallback "64" stores "64"; with "32" given, the fallback is
    // ignored.
    models->insert(objectModel.empty() ? fallback : objectModel);
}

boost::shared_ptr<IInstance::ObjectModelSet> Instance::FindObjectModels(const ObjectModelMap& map,
                                                                        const RefID& refId)
{
    // Unlike operator[], find adds no null entry for an unknown reference.
    const ObjectModelMap::const_iterator found = map.find(refId);
    return found == map.end() ? boost::shared_ptr<ObjectModelSet>() : found->second;
}
} // namespace InstallModel
