// The prerequisite element.
#pragma once

#include "InstallModelImpl/IPrerequisite.h"

namespace InstallModel
{
class Prerequisite final : public IPrerequisite
{
  public:
    /// Stores the child list as given. Fails "(id && !ref) || (!id && ref)" unless exactly
    /// one of id and ref is set; a reference fails "!childElements || childElements->empty ()"
    /// with children and "!condition" with a condition; a declaration fails "condition"
    /// without one.
    Prerequisite(const WStringPtr& id, const WStringPtr& ref, const WStringPtr& prerequisiteType,
                 const WStringPtr& reason, const WStringPtr& description,
                 const ElementListPtr<IDUSeedElement>& childElements,
                 const boost::shared_ptr<ICondition>& condition);

    WStringPtr GetId() const override;
    WStringPtr GetRef() const override;
    WStringPtr GetPrerequisiteType() const override;
    WStringPtr GetReason() const override;
    WStringPtr GetDescription() const override;
    ElementListPtr<IDUSeedElement> GetChildElements() const override;
    boost::shared_ptr<ICondition> GetCondition() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_ref;
    WStringPtr m_prerequisiteType;
    WStringPtr m_reason;
    WStringPtr m_description;
    ElementListPtr<IDUSeedElement> m_childElements;
    boost::shared_ptr<ICondition> m_condition;
};
} // namespace InstallModel
