/*
 * Holds one node of the feature tree: plain values, an optional instance, prerequisites and child
 * features. The setters replace a value, while addChildFeature grows the list in call order. The
 * leaf-only rule for instances is not checked here; GetFeature enforces it after filling the node.
 */
#include "model/Feature.h"

#include <boost/make_shared.hpp>

namespace InstallModel
{
// The child list exists from the start because addChildFeature dereferences it; a leaf therefore
// returns an empty list, not null. The instance and the prerequisites do start null.
Feature::Feature() : m_display(0), m_defaultState(1), m_childFeatures(boost::make_shared<FeatureList>())
{
}

Feature::~Feature() = default;

std::wstring Feature::getId() const
{
    return m_id;
}

std::wstring Feature::getName() const
{
    return m_name;
}

std::wstring Feature::getDescription() const
{
    return m_description;
}

std::int32_t Feature::getDisplay() const
{
    return m_display;
}

std::int32_t Feature::getDefaultState() const
{
    return m_defaultState;
}

boost::shared_ptr<IFeature::FeatureList> Feature::getChildFeatures() const
{
    return m_childFeatures;
}

boost::shared_ptr<IInstance> Feature::getInstance() const
{
    return m_instance;
}

boost::shared_ptr<IFeature::PrerequisiteList> Feature::getPrerequisites() const
{
    return m_prerequisites;
}

void Feature::setId(const std::wstring& id)
{
    m_id = id;
}

void Feature::setName(const std::wstring& name)
{
    m_name = name;
}

void Feature::setDescription(const std::wstring& description)
{
    m_description = description;
}

void Feature::setDisplay(std::int32_t display)
{
    m_display = display;
}

void Feature::setDefaultState(std::int32_t defaultState)
{
    m_defaultState = defaultState;
}

void Feature::setInstance(const boost::shared_ptr<IInstance>& instance)
{
    m_instance = instance;
}

void Feature::setPrerequisites(const boost::shared_ptr<PrerequisiteList>& prerequisites)
{
    m_prerequisites = prerequisites;
}

void Feature::addChildFeature(const boost::shared_ptr<IFeature>& child)
{
    m_childFeatures->push_back(child);
}
} // namespace InstallModel
