// The model's feature: filled by the feature reader, read through IFeature.
#pragma once

#include "model/IFeature.h"

namespace InstallModel
{
/// Built in one pass by the reader, then shared read-only. Display starts as collapse
/// and the default state as install, the reader's own defaults.
class Feature : public IFeature
{
  public:
    Feature();
    virtual ~Feature();

    std::wstring getId() const override;
    std::wstring getName() const override;
    std::wstring getDescription() const override;
    std::int32_t getDisplay() const override;
    std::int32_t getDefaultState() const override;
    boost::shared_ptr<FeatureList> getChildFeatures() const override;
    boost::shared_ptr<IInstance> getInstance() const override;
    boost::shared_ptr<PrerequisiteList> getPrerequisites() const override;

    void setId(const std::wstring& id);
    void setName(const std::wstring& name);
    void setDescription(const std::wstring& description);
    void setDisplay(std::int32_t display);
    void setDefaultState(std::int32_t defaultState);
    void setInstance(const boost::shared_ptr<IInstance>& instance);
    void setPrerequisites(const boost::shared_ptr<PrerequisiteList>& prerequisites);
    /// Appends to the feature's own child list.
    void addChildFeature(const boost::shared_ptr<IFeature>& child);

  private:
    std::wstring m_id;
    std::wstring m_name;
    std::wstring m_description;
    std::int32_t m_display;
    std::int32_t m_defaultState;
    boost::shared_ptr<FeatureList> m_childFeatures;
    boost::shared_ptr<IInstance> m_instance;
    boost::shared_ptr<PrerequisiteList> m_prerequisites;
};
} // namespace InstallModel
