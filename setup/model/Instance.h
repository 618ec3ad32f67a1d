// The model's instance: filled by the feature reader, read through IInstance.
#pragma once

#include "model/IInstance.h"

#include <map>

namespace InstallModel
{
/// Built in one pass by the reader (setters and adders), then shared read-only.
class Instance : public IInstance
{
  public:
    Instance();
    virtual ~Instance();

    std::wstring getId() const override;
    boost::shared_ptr<RefIDList> getDURefs() const override;
    boost::shared_ptr<ObjectModelSet> getDUObjectModels(const RefID& refId) const override;
    boost::shared_ptr<RefIDList> getProductDURefs() const override;
    boost::shared_ptr<ObjectModelSet> getProductDUObjectModels(const RefID& refId) const override;
    std::int32_t getInstallType() const override;

    void setId(const std::wstring& id);
    /// 0 product, 1 patch.
    void setInstallType(std::int32_t installType);
    /// Appends each reference, in order; repeats are kept.
    void addDURefs(const std::vector<RefID>& refs);
    void addProductDURefs(const std::vector<RefID>& refs);
    /// Adds the object model (or the fallback when it is empty) to the reference's set,
    /// creating the set on first use.
    void addDUObjectModel(const RefID& refId, const std::wstring& objectModel, const std::wstring& fallback);
    void addProductDUObjectModel(const RefID& refId, const std::wstring& objectModel,
                                 const std::wstring& fallback);

  private:
    typedef std::map<RefID, boost::shared_ptr<ObjectModelSet>> ObjectModelMap;

    static void AddObjectModel(ObjectModelMap& map, const RefID& refId, const std::wstring& objectModel,
                               const std::wstring& fallback);
    static boost::shared_ptr<ObjectModelSet> FindObjectModels(const ObjectModelMap& map, const RefID& refId);

    std::wstring m_id;
    std::int32_t m_installType;
    boost::shared_ptr<RefIDList> m_duRefs;
    ObjectModelMap m_duObjectModels;
    boost::shared_ptr<RefIDList> m_productDURefs;
    ObjectModelMap m_productDUObjectModels;
};
} // namespace InstallModel
