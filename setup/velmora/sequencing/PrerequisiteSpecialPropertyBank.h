// The "$" properties that tell the prerequisites of the product and of its features:
// their ids, their texts and whether they pass.
#pragma once

#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "setuplib/ObjectModel.h"
#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

class IActionDeclarationProvider;
class IFeatureInfo;
class InstallData;

namespace InstallModel
{
class IPrerequisite;
}

/// A read-only special bank (ReadOnlySpecialPropertyBank) over the product's and the
/// features' prerequisites. The asked id is lower-cased with ToLower; a prerequisite
/// passes when PrerequisiteRun::RunPrerequisite says so, run anew on every read
/// (nothing is cached). The families, in the order they are tried:
///
///   "$product$prereqids"             the product prerequisites' keys, joined by ";"
///   "$feature$" F "$prereqids"       the feature's prerequisite ids as the model spells
///                                    them, each once ("" for a feature it does not know)
///   "$product$prereqspassed"         "true" when every product prerequisite that is not
///                                    of type "warn" passes, tried in key order up to the
///                                    first that fails
///   "$feature$" F "$prereqspassed"   the same over the feature's list, in list order;
///                                    "false" for a feature it does not know
///   "$product$prereq$" P "$passed", "$description", "$reason", "$type"
///   "$feature$prereq$" F "$" P "$passed", "$description", "$reason", "$type"
///
/// A family is a prefix, a middle that is not empty and a suffix whose first occurrence
/// ends the id; where that occurrence starts inside the prefix, the middle is all that
/// follows the prefix. A prerequisite, feature or feature prerequisite it does not hold
/// is logged at Error level and answered with no property (see getProperty).
///
/// Ownership: holds the run's InstallData, which holds the chain of special banks that
/// holds this bank; the cycle lasts while the driver keeps the chain. Nothing in it
/// changes after construction. Main thread only, or the UI thread while the main thread
/// waits; no locks.
class PrerequisiteSpecialPropertyBank final : public ReadOnlySpecialPropertyBank
{
  public:
    typedef InstallModel::IProduct::PrerequisiteList PrerequisiteList;
    /// Prerequisite id lower-cased with ToLower -> the prerequisite.
    typedef std::map<std::wstring, boost::shared_ptr<InstallModel::IPrerequisite>> ProductPrerequisiteMap;
    /// Feature id lower-cased with ToLower -> its prerequisites in the model's order.
    typedef std::map<std::wstring, boost::shared_ptr<PrerequisiteList>> FeaturePrerequisiteMap;

    /// The last five are handed to every RunPrerequisite unchanged; none may be null
    /// (assertions), nor may a prerequisite of the maps or its id.
    PrerequisiteSpecialPropertyBank(
        const ProductPrerequisiteMap& productPrerequisites,
        const FeaturePrerequisiteMap& featurePrerequisites,
        const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
        const boost::shared_ptr<IFeatureInfo>& featureTree,
        const boost::shared_ptr<IPropertyBank>& propertyBank,
        const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel);

    /// The property of the id as asked, or null. Error lines, each answered with no
    /// property unless said otherwise:
    /// - "Duplicate prereq id.  Feature id: " F ".  Prereq id: " id for an id a
    ///   feature's list repeats (the repeat is left out of "$prereqids", which is still
    ///   answered);
    /// - "No feature with id: " F (for "$prereqspassed": answered "false");
    /// - "No prerequisite with id: " P;
    /// - "No feature prereq with feature id: " F " and prereq id: " P.
    /// A feature-prerequisite middle without exactly one "$", or with it first or last,
    /// gives no property and no line.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// "$product$prereq$" P followed by "$passed", "$description", "$reason" and "$type"
    /// for each product key, then "$feature$prereq$" F "$" P and the same four for each
    /// feature key and each of its prerequisites (P lower-cased). The aggregate and id
    /// list families are answered but not listed.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;

  private:
    boost::shared_ptr<Property> AnswerProductPrerequisite(const std::wstring& askedId,
                                                          const std::wstring& prerequisiteId,
                                                          const std::wstring& suffix);
    boost::shared_ptr<Property> AnswerFeaturePrerequisite(const std::wstring& askedId,
                                                          const std::wstring& middle,
                                                          const std::wstring& suffix);
    std::wstring FeaturePrerequisiteIds(const std::wstring& featureId) const;
    /// "true" or "false" for the prerequisites not of type "warn", stopping at the first
    /// that fails.
    std::wstring AllPass(const std::vector<boost::shared_ptr<InstallModel::IPrerequisite>>& prerequisites);
    /// The value of one suffix ("$passed" runs the prerequisite).
    std::wstring Answer(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite,
                        const std::wstring& suffix);
    bool Passes(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite);

    ProductPrerequisiteMap m_productPrerequisites;
    FeaturePrerequisiteMap m_featurePrerequisites;
    boost::shared_ptr<IActionDeclarationProvider> m_actionDeclarationProvider;
    boost::shared_ptr<IFeatureInfo> m_featureTree;
    boost::shared_ptr<IPropertyBank> m_propertyBank;
    boost::shared_ptr<InstallData> m_installData;
    ObjectModel::ObjectModel m_objectModel;
};

/// Builds both maps (keys lower-cased with ToLower; of two prerequisites, or two
/// features, whose ids differ only in case the later one is kept) and the bank. A null
/// product list counts as none, and so does a feature's null list; the feature map is
/// read only during the call. The last five arguments as the bank's constructor takes
/// them.
boost::shared_ptr<IPropertyBank> CreatePrerequisiteSpecialPropertyBank(
    const boost::shared_ptr<InstallModel::IProduct::PrerequisiteList>& productPrerequisites,
    const FeaturePrereqMap& featurePrerequisites,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const boost::shared_ptr<IFeatureInfo>& featureTree, const boost::shared_ptr<IPropertyBank>& propertyBank,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel);
