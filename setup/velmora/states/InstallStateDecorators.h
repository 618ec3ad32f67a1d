// The install state seen through one change: a product enabled, disabled, added (enabled
// or disabled), removed or given new instances, the entries filtered down to one, or the
// DU folders moved under another root or taken from another state. Each decorator wraps
// its base state, never a copy.
#pragma once

#include "model/IInstallState.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class IInstallModelManager;

namespace InstallStateMigrator
{
/// The revisions of each DU of a product being added, in the order found.
typedef std::map<ResolvedID, std::vector<RevisionedID>> DURevisionMap;
/// The folder of each DU revision of a product being added, ending with a separator.
typedef std::map<RevisionedID, std::wstring> DUFolderMap;

// Common to the nine classes below:
// - Each implements IInstallState over a base held by shared pointer (through
//   InstallStateDecorator, which answers what a decorator does not change); every field is
//   fixed at construction, so its answers depend only on its base. Nothing is cached:
//   every call asks the base again.
// - "base" below means the base's answer for the same argument, as it comes.
// - The entry's own queries (GetInstances, GetDUsForInstallEntry) compare the entry id
//   given with the decorator's exactly. Entry lists compare InstallEntry identity, except
//   removing and filtering, which compare ids exactly. DU maps look up in identifier order.
// - The adjusted instances of another entry X are base's instances of X carried from X's
//   product model in the base to its model in this state
//   (GetInstancesAdjustedForNewInstallState); they may fail the assertions of that
//   function, as when X has no model in either state.
// - Only the factories in InstallStateMigrator.h should make them: they check that the
//   change makes sense for the base.

/// What every decorator shares: its base state, and the base's answer, as it comes, to
/// every query the decorator leaves alone.
class InstallStateDecorator : public IInstallState
{
  public:
    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  protected:
    /// base must not be null (assertion).
    explicit InstallStateDecorator(const boost::shared_ptr<IInstallState>& base);
    ~InstallStateDecorator() = default;

    const boost::shared_ptr<IInstallState> m_base;
};

/// Shows a disabled entry enabled, with its instances: enabled base + the entry, disabled
/// base without it. GetInstances of the entry: its instances; of another: adjusted when
/// the entry is a patch, else base.
class EnableProductInstallState final : public InstallStateDecorator
{
  public:
    EnableProductInstallState(const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
                              const boost::shared_ptr<std::vector<std::wstring>>& instances,
                              const boost::shared_ptr<IInstallModelManager>& modelManager);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;

  private:
    const InstallEntry m_entry;
    const boost::shared_ptr<std::vector<std::wstring>> m_instances;
    const boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// Shows an enabled entry disabled: enabled base without it, disabled base + the entry.
/// GetInstances of the entry: empty; of another: adjusted when the entry is a patch, else
/// base.
class DisableProductInstallState final : public InstallStateDecorator
{
  public:
    DisableProductInstallState(const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
                               const boost::shared_ptr<IInstallModelManager>& modelManager);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;

  private:
    const InstallEntry m_entry;
    const boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// Shows a new enabled entry with its instances and DUs: enabled base + the entry (a
/// disabled entry equal to it is hidden). GetInstances of the entry: its instances; of
/// another whose id, read as a ResolvedID, is one of the entry's DUs: adjusted when the
/// entry is a patch; else base. Have-infos: base + (entry, revision) for each stored
/// revision. GetDUsForInstallEntry of the entry: the folder map's keys in identifier
/// order. GetDUFolder: the entry's folder, else base.
class AddProductInstallState final : public InstallStateDecorator
{
  public:
    AddProductInstallState(const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
                           const boost::shared_ptr<std::vector<std::wstring>>& instances,
                           const boost::shared_ptr<DURevisionMap>& revisions,
                           const boost::shared_ptr<DUFolderMap>& folders,
                           const boost::shared_ptr<IInstallModelManager>& modelManager);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    const InstallEntry m_entry;
    const boost::shared_ptr<std::vector<std::wstring>> m_instances;
    const boost::shared_ptr<DURevisionMap> m_revisions;
    const boost::shared_ptr<DUFolderMap> m_folders;
    const boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// Shows a new disabled entry with its DUs: disabled base + the entry; GetInstances of the
/// entry empty, of another base; DU queries as AddProductInstallState.
class AddDisabledProductInstallState final : public InstallStateDecorator
{
  public:
    AddDisabledProductInstallState(const boost::shared_ptr<IInstallState>& base, const InstallEntry& entry,
                                   const boost::shared_ptr<DURevisionMap>& revisions,
                                   const boost::shared_ptr<DUFolderMap>& folders);

    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    const InstallEntry m_entry;
    const boost::shared_ptr<DURevisionMap> m_revisions;
    const boost::shared_ptr<DUFolderMap> m_folders;
};

/// Hides the entries whose ids are among the removed ids (exact, case-sensitive), enabled
/// and disabled, with their have-infos; GetInstances and GetDUsForInstallEntry of a
/// removed id are empty, GetInstances of another id is adjusted.
class RemoveProductInstallState final : public InstallStateDecorator
{
  public:
    RemoveProductInstallState(const boost::shared_ptr<IInstallState>& base,
                              const boost::shared_ptr<std::set<std::wstring>>& removedIds,
                              const boost::shared_ptr<IInstallModelManager>& modelManager);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;

  private:
    boost::shared_ptr<std::vector<InstallEntry>> WithoutRemoved(
        const boost::shared_ptr<std::vector<InstallEntry>>& entries) const;
    bool IsRemoved(const std::wstring& installEntryId) const;

    const boost::shared_ptr<std::set<std::wstring>> m_removedIds;
    const boost::shared_ptr<IInstallModelManager> m_modelManager;
};

/// Gives the entry of that id new instances; everything else is base.
class ModifyProductInstallState final : public InstallStateDecorator
{
  public:
    ModifyProductInstallState(const boost::shared_ptr<IInstallState>& base,
                              const std::wstring& installEntryId,
                              const boost::shared_ptr<std::vector<std::wstring>>& instances);

    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;

  private:
    const std::wstring m_installEntryId;
    const boost::shared_ptr<std::vector<std::wstring>> m_instances;
};

/// Shows only the entry of the kept id (exact): of each entry list the first entry of
/// that id, or none; its instances, DUs and have-infos; nothing of any other entry.
class FilteredInstallState final : public InstallStateDecorator
{
  public:
    FilteredInstallState(const std::wstring& keptId, const boost::shared_ptr<IInstallState>& base);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;

  private:
    boost::shared_ptr<std::vector<InstallEntry>> KeptEntry(
        const boost::shared_ptr<std::vector<InstallEntry>>& entries) const;

    const std::wstring m_keptId;
};

/// Moves every DU folder the base knows under another root: root + ResolvedID text + "/" +
/// revision + "/" (the root ends with a separator; nothing is inserted after it). A DU the
/// base has no folder for keeps none. A folder that does not exist is logged at Error and
/// answered anyway; an id whose folder would leave the root (a component holding "/" or
/// NUL, the revision "." or "..") gives "" with an Error line.
class MigratedDUFolderInstallState final : public InstallStateDecorator
{
  public:
    MigratedDUFolderInstallState(const boost::shared_ptr<IInstallState>& base,
                                 const std::wstring& rootFolder);

    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    const std::wstring m_rootFolder;
};

/// Takes the folder of each DU revision the base has a folder for from another state that
/// knows where the DUs lie, when that state names one; the base's folder otherwise. A DU
/// the base has no folder for keeps none.
class SourcedDUFolderInstallState final : public InstallStateDecorator
{
  public:
    /// folderSource must not be null (assertion).
    SourcedDUFolderInstallState(const boost::shared_ptr<IInstallState>& base,
                                const boost::shared_ptr<IInstallState>& folderSource);

    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    const boost::shared_ptr<IInstallState> m_folderSource;
};
} // namespace InstallStateMigrator
