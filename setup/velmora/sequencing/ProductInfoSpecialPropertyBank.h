// The "$" properties that tell product sequences, dialogs and conditions about the
// product, the installation already present and what the current feature selection
// would do to it; and the providers of the target processed install state they ask.
#pragma once

#include "setuplib/DUID.h"
#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IFeatureInfo;
class IInstallDelta;
class IInstallModelManager;
class IInstallState;
class IProcessedInstallState;
class InstallData;

namespace InstallModel
{
class IProduct;
}

/// Answers the target processed install state of the feature selection as it stands.
/// No virtual destructor: implementations are owned through shared pointers made with
/// their concrete class.
class ITargetProcessedInstallStateProvider
{
  public:
    virtual boost::shared_ptr<IProcessedInstallState> GetTargetProcessedInstallState() = 0;

  protected:
    ~ITargetProcessedInstallStateProvider() = default;
};

/// Computes the target processed install state afresh at every call from the selection
/// of the root feature info and the selected language packs at that moment: nothing is
/// kept between calls (the bank caches per selection).
class TargetProcessedInstallStateFromFeatureInfoProvider final : public ITargetProcessedInstallStateProvider
{
  public:
    /// Only productDUFolder may be empty; a null pointer is a fatal assertion.
    TargetProcessedInstallStateFromFeatureInfoProvider(
        const boost::shared_ptr<InstallModel::IProduct>& product,
        const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
        const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& productDUFolder,
        const boost::shared_ptr<InstallData>& installData,
        const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// GetProcessedInstallState of CalculateTargetInstallState (the media being the run's
    /// bootstrapper folder), logging its details when "$debug" is true. Null when the
    /// target state holds an entry that no processed state takes (logged there).
    /// InstallData needs a special property bank (it reads "$debug" through it).
    boost::shared_ptr<IProcessedInstallState> GetTargetProcessedInstallState() override;

  private:
    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<IFeatureInfo> m_rootFeatureInfo;
    boost::shared_ptr<IInstallState> m_currentInstallState;
    std::wstring m_productDUFolder;
    boost::shared_ptr<InstallData> m_installData;
    boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// Hands back a target processed install state computed earlier, whatever the
/// selection.
class SimpleTargetProcessedInstallStateProvider final : public ITargetProcessedInstallStateProvider
{
  public:
    explicit SimpleTargetProcessedInstallStateProvider(
        const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState);

    boost::shared_ptr<IProcessedInstallState> GetTargetProcessedInstallState() override;

  private:
    boost::shared_ptr<IProcessedInstallState> m_targetProcessedInstallState;
};

boost::shared_ptr<ITargetProcessedInstallStateProvider>
CreateTargetProcessedInstallStateFromFeatureInfoProvider(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& productDUFolder,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager);

boost::shared_ptr<ITargetProcessedInstallStateProvider> CreateSimpleTargetProcessedInstallStateProvider(
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState);

/// A read-only special bank (ReadOnlySpecialPropertyBank) about the product being
/// installed, the installation present (the current processed install state) and what
/// the current feature selection would do. The asked id is lower-cased with ToLower; a
/// family is a prefix, a middle that is not empty and a suffix whose first occurrence
/// ends the id, which must be at least as long as prefix and suffix together. The
/// families, in the order they are tried (* needs the current state):
///
///   "$product.id"                        the text of the product's RevisionedID
///   "$product$" R "$installedversion"  * the version of the product DU of the first
///                                        enabled entry whose id is R; "" when none
///   "$instance$" M "$installed"        * "true"/"false": the entry has the instance;
///                                        M is "entry$instance" (an entry written as a
///                                        RevisionedID counts as its ResolvedID) or the
///                                        instance of the product's own entry
///   "$instance$" M "$installing"         the installing state of the feature whose
///                                        instance is M ("nochange", "install", ...);
///                                        no property when no feature has it
///   "$du$" R "$dir-required"             the folder of a DU the selection requires
///   "$du$" R "$installedrevision"      * the revision installed; "" when none
///   "$du$" R "$action"                 * GetDUAction over the current selection's delta
///   "$property$" P "$isrequired"       * "true" when an action of the install's root
///                                        sequences refers to P in an argument; else ""
///
/// Without a current state, the families marked * log at Error "Trying to query
/// currentinstallstate-based special property in 1st or 3rd sequence." ("$action":
/// "...CurrentInstallState-based...") and answer nothing.
///
/// Caches. "$action" and "$isrequired" read the delta of the current selection against
/// the current state, and "$isrequired" the property ids the root sequences of that
/// delta refer to. Both are computed once per selection, keyed by GetFeatureSelectionKey
/// of the root feature info together with the selected language packs (which change
/// the target state too), and kept while the bank lives:
///
///   no entry --DeltaForCurrentSelection--> delta cached --RequiredPropertyIds--> both cached
///
/// Invariants (CheckInvariants, after each change in debug builds):
///   1. every delta record holds a delta and the target it was computed against;
///   2. every key of the required-property cache is a key of the delta cache.
///
/// Computing root sequences throws DUDependencyCycleException on a dependency cycle
/// among the DUs of an installation it updates (DUSequencer), which ends the run. The
/// fatal assertions "installedEntries",
/// "instances", "featureInfo", "duList" and "!duRevision.empty()" guard the states and
/// models handed in.
///
/// Ownership: holds the run's InstallData, which holds the chain of special banks that
/// holds this bank; the cycle lasts while the driver keeps the chain. Main thread only,
/// or the UI thread while the main thread waits; no locks.
class ProductInfoSpecialPropertyBank final : public ReadOnlySpecialPropertyBank
{
  public:
    /// Feature id lower-cased with ToLower -> its node.
    typedef std::map<std::wstring, boost::shared_ptr<IFeatureInfo>> FeatureInfoMap;
    /// DU -> its folder.
    typedef std::map<ResolvedID, std::wstring> RequiredDUFolderMap;
    /// What the answers about the future depend on: the feature-selection key and the
    /// selected language packs as GetSelectedLangPacks reads them.
    typedef std::pair<std::wstring, std::vector<std::wstring>> SelectionKey;
    /// Declared property ids, lower-cased with ToLowerAscii.
    typedef std::set<std::wstring> PropertyIdSet;

    /// The delta of one selection and the target processed state it was computed
    /// against.
    struct DeltaRecord
    {
        boost::shared_ptr<IInstallDelta> delta;
        boost::shared_ptr<IProcessedInstallState> target;
    };

    /// currentState may be null; every other pointer must not be (fatal assertions).
    /// Logs at Info whether it has a current state ("...with solid current install
    /// state object." or "...with null current install state object.").
    ProductInfoSpecialPropertyBank(
        const FeatureInfoMap& featureInfos, const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
        const boost::shared_ptr<InstallModel::IProduct>& product,
        const RequiredDUFolderMap& requiredDUFolders,
        const boost::shared_ptr<IProcessedInstallState>& currentState,
        const boost::shared_ptr<ITargetProcessedInstallStateProvider>& targetProvider,
        const boost::shared_ptr<InstallData>& installData,
        const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// The property of the id as asked, or null. Besides the lines above, at Error:
    /// "ProductInfoSpecialPropertyBank: No required du with resolved id: " R (no
    /// property); "Attempting to call $property$<property.id>$isRequired for a property
    /// that could not be found: " P (the empty text); "ProductInfoSpecialPropertyBank:
    /// Unknown instance. " and "...Unknown installing state. " for those states. A
    /// feature the tree of the root feature info lacks is logged ("No feature with id: ")
    /// and fails the assertion "featureInfo". A null target state from the provider
    /// fails the delta's own assertion.
    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// The ids the bank answers: for each node of the feature infos in key order that
    /// has an instance, "$instance$" and the instance id lower-cased with ToLower,
    /// followed by "$installed" (only with a current state) and "$installing", each
    /// instance once; then "$du$" D "$dir-required" for each required DU D in order.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;

    /// What the install would do to the DU, from the revisions of its first entry in
    /// each list: I in installedDUs, N in the delta's DUs to install and U in its DUs to
    /// uninstall (revisions compared with CompareVersions):
    ///   no U:  "nochange" without N; "install" with N but no I; else "error"
    ///   U:     "error" unless I equals U; then "uninstall" without N, "repair",
    ///          "upgrade" or "downgrade" as N equals, is above or is below U
    /// A null list fails the assertion "duList", an empty revision found in one
    /// "!duRevision.empty()".
    static std::wstring GetDUAction(const ResolvedID& duId,
                                    const boost::shared_ptr<std::vector<RevisionedID>>& installedDUs,
                                    const boost::shared_ptr<IInstallDelta>& delta);

    /// Checks the numbered invariants; a broken one is a fatal assertion.
    void CheckInvariants() const;

  private:
    boost::shared_ptr<Property> AnswerInstalledVersion(const std::wstring& askedId,
                                                       const std::wstring& productId) const;
    std::wstring InstanceInstalled(const std::wstring& middle) const;
    boost::shared_ptr<Property> AnswerInstalling(const std::wstring& askedId,
                                                 const std::wstring& instanceId) const;
    boost::shared_ptr<Property> AnswerDirRequired(const std::wstring& askedId,
                                                  const std::wstring& duId) const;
    std::wstring InstalledRevision(const std::wstring& duId) const;
    std::wstring DUAction(const std::wstring& duId);
    std::wstring PropertyRequired(const std::wstring& propertyId);

    SelectionKey CurrentSelectionKey() const;
    /// The delta record of the current selection, computed on first use.
    const DeltaRecord& DeltaForCurrentSelection();
    /// The property ids the current selection's root sequences refer to, computed on
    /// first use.
    const PropertyIdSet& RequiredPropertyIds();

    FeatureInfoMap m_featureInfos;
    std::map<SelectionKey, PropertyIdSet> m_requiredPropertyCache;
    std::map<SelectionKey, DeltaRecord> m_deltaCache;
    boost::shared_ptr<IFeatureInfo> m_rootFeatureInfo;
    boost::shared_ptr<InstallModel::IProduct> m_product;
    RequiredDUFolderMap m_requiredDUFolders;
    boost::shared_ptr<IProcessedInstallState> m_currentState;
    boost::shared_ptr<ITargetProcessedInstallStateProvider> m_targetProvider;
    boost::shared_ptr<InstallData> m_installData;
    boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// The bank over the feature infos of the tree below rootFeatureInfo (walked depth
/// first; of two nodes whose ids differ only in case the later is kept) and a copy of
/// the required DU folders (CalculateRequiredDUs), which are read only during the call.
/// currentState may be null.
boost::shared_ptr<IPropertyBank> CreateProductInfoSpecialPropertyBank(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IFeatureInfo>& rootFeatureInfo,
    const std::map<ResolvedID, std::wstring>& requiredDUFolders,
    const boost::shared_ptr<IProcessedInstallState>& currentState,
    const boost::shared_ptr<ITargetProcessedInstallStateProvider>& targetProvider,
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
