// The end of a run: the manifest copy in the logs folder or the engine's removal from
// an install root no product uses any more, and the restart of the system when an
// installation needs one.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class InstallData;

/// Ends a run that reached the installation, on the main thread, once:
///   1. closes both manifests of the install root (the driver's root: the run's
///      "InstallDir" could name another folder by now);
///   2. with removeEngine (no product is left in the root): removes the engine from the
///      root (RemoveEngineFromInstallRoot: the folders left empty, the install-data
///      folder, the engine copy's removal scheduled, the root as far as it is left
///      empty, and the installiverse's registry key last);
///   3. otherwise: copies the install manifest whole into the logs folder
///      (BackupManifest); a copy that fails is logged ("Could not copy mainfest to log
///      folder.") and the run goes on;
///   4. when the setup core DU's "InstallNeedsReboot" is true, asks whether to restart
///      (Yes, No; default No, so a silent run never restarts) and restarts on Yes.
/// Answers true when the system must still be restarted: "InstallNeedsReboot" is true and
/// no restart was made (declined, silent, or the restart failed: Error line). With
/// removeEngine, removalFinished (when given) tells whether the removal finished
/// (RemoveEngineFromInstallRoot). A null run context or an empty root fails an assertion.
bool FinishRun(const boost::shared_ptr<InstallData>& installData, const std::wstring& installiverseId,
               bool removeEngine, const std::wstring& installRoot, bool* removalFinished = nullptr);

/// The removal of an install root that no product uses any more (FinishRun's step 2):
/// removes the folders of the root left empty, clears the install-data folder and
/// schedules the engine copy's removal (SetupPathUtil::DeleteEngineTempFolders), removes
/// the root as far as it is left empty once its launcher is gone, and deletes the installiverse's registry
/// key last. Once the engine copy has left, LastTransactionPath names the root until that key goes, so that a
/// run cut off then leaves the root's remains to the next run. Nothing is written to or deleted from the
/// registry when the id is empty (a run that finishes another run's removal may no longer know it). The
/// root's manifests must be closed. Failures are logged and the next step is tried. True when the removal
/// finished: the engine copy left with its deletion scheduled, and neither the install-data folder nor the
/// bootstrapper copy is left in the root; false after an Error line otherwise.
bool RemoveEngineFromInstallRoot(const std::wstring& installiverseId, const std::wstring& installRoot);

/// Restarts the system with the command in VELMORA_RESTART_COMMAND (default
/// "systemctl reboot"), split into an argument vector by the engine's quoting rules and
/// run without a shell; waits for it. True when the command started and exited with 0.
/// A variable that is set but holds no command restarts nothing: Error line, false.
bool RebootSystem();
