// The checks an install root passes before the run writes anything into it: a root the
// file system can hold, the media's own files out of reach of the copies the run makes,
// and an installed engine the media's engine may replace.
#pragma once

#include <string>

class InstallData;

/// The install root the folder text (absolute) names, as one text for each folder
/// however it is reached: the path the walk from "/" reached
/// (Trust::OpenTrustedFolder) with every soft link followed and every "." and ".." taken,
/// for the nearest folder of the text that is there, then the rest of the text, with
/// one trailing separator. So a root given through a soft link, by the registry or by
/// its own engine copy is one root: one lock, one registered "Path", one root found by
/// its manifest. The text is answered as it is (with its trailing separator) where the
/// walk refuses a folder (another user's link or folder, one others may change: the
/// root's checks refuse it later with their own line) or cannot tell (a failing disk),
/// and for a text that is no absolute path.
std::wstring FolderAsReached(const std::wstring& folder);

/// True when the install root (a folder text) can take an installation from the run's
/// media. False, after one Error line naming the root and why, when:
/// - the root is longer than the file system that would hold it allows: a name longer
///   than its NAME_MAX, or the whole path longer than its PATH_MAX (both in bytes, read
///   with pathconf from the nearest folder that exists);
/// - KeepsEngineSourcesOutOfReach refuses it.
/// A root inside the media folder but outside its engine folder passes.
bool CheckInstallRoot(const std::wstring& installRoot, const InstallData& installData);

/// False, after one Error line naming the root and why, when the engine update would
/// write the launcher copy or the engine copy over its own source: the root is the media
/// folder ("setup" onto itself), the root is or lies inside the running engine's folder
/// or the media's "velmora" folder (the engine copied into itself), or one of those
/// folders is or lies inside the root's engine copy folders "InstallData/velmora",
/// "velmora_temp" or "velmora_old" (removed or replaced by the update). Soft links and
/// "." and ".." are resolved first. A run whose engine is the root's own installed copy
/// never copies it: none of these apply to it. Checked for every root right before its
/// engine update, however the run found the root.
bool KeepsEngineSourcesOutOfReach(const std::wstring& installRoot, const InstallData& installData);

/// True when the engine update of the root would replace an installed engine that can
/// run 64-bit DUs (its folder holds "plat64") by the running engine that cannot: the
/// update refuses that whatever the versions. Logs the Error line
/// "Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine." when
/// true. A root without an installed engine copy is no such downgrade.
bool RefusesEngineDowngradeTo32BitOnly(const std::wstring& installRoot, const InstallData& installData);

/// Whether the running engine may replace the engine copy of the root: every check an
/// update of the copy makes, also where a run puts back a copy that is gone or cannot be
/// run. The copy must not land on its own source (KeepsEngineSourcesOutOfReach), an
/// installed copy that can run 64-bit DUs is not replaced by an engine that cannot
/// (RefusesEngineDowngradeTo32BitOnly), and one that cannot be run by an engine older than
/// it (RefusesOlderEngineOverNewerCopy). A refusal has logged its Error line; the run ends
/// as unusable input, before the copy changes.
bool MayReplaceEngineCopy(const std::wstring& installRoot, const InstallData& installData);

/// False, after one Error line naming the root and its owner, when the install root is a
/// folder that belongs to another user than the one the engine runs as: what the run
/// would make there would not be the root's owner's, and the plug-ins of the root's DU
/// cache, which its owner may change, would run as this user. A root that is not there
/// yet passes: the run makes it.
bool BelongsToThisUser(const std::wstring& installRoot);

/// False, after one Error line, when the engine must not keep its state in the install
/// root (docs/porting.md, "Whom the engine trusts"): the root, or the nearest folder
/// above it that is there when the run would make it, and every folder above that up to
/// "/" must belong to this user or to root and be writable by no one else (a sticky
/// folder counts as not writable; Trust::OpenTrustedFolder); below the root, where each
/// is there, "InstallData", its "tmp", "logs" and "InstallCache", each DU folder and
/// revision folder of the DU cache and both manifests must also be no soft link. The line
/// names the install root and the entry refused, with its owner and mode (Trust::
/// WhyNotTrusted's text), and how to mend it. A missing entry, one of another kind or one
/// that cannot be read passes: the readers of the root's state refuse it with their own
/// lines. Reads only; the run ends as unusable input before it changes anything.
bool KeepsStateInTrustedFolders(const std::wstring& installRoot);

/// False, after one Error line naming the entry, when the folder a first installation is
/// to make its install root (no manifest was found there for the run) holds a "setup" or
/// an "InstallData" that are not an install root's own. The engine's "InstallData" is a
/// folder that holds the mark the engine writes first into each it makes
/// (HoldsInstallDataMark) or, made by an earlier engine, a manifest; whatever names it
/// holds besides. A folder holding only empty folders is taken too (nothing in it is
/// anyone's; a first installation cut off before it wrote its mark leaves one); any other
/// "InstallData", and a "setup" beside no marked "InstallData" nor a manifest, are the
/// user's: the installation would replace, adopt or, when it fails, delete them. (A
/// manifest there is the manifest's own business: opening it checks whose it is.)
bool LeavesUsersEntriesAlone(const std::wstring& installRoot, const std::wstring& installiverseId);
