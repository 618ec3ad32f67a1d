// The manifests of an install root as the driver opens them for a run: opened, the root
// remembered as the root of the transaction in progress, and the check that a transaction
// left there is this user's.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>

class InstallManifest;
class InstallTransactionRunner;
struct DriverRunState;

/// Whether the root of a manifest that opened becomes the root of the transaction in
/// progress (LastTransactionPath), which later runs of the installiverse go back to.
enum class RememberRoot
{
    Yes,
    /// The manifest is opened anew for a root the run remembered already, or that it
    /// remembers later.
    No,
};

/// What a caller checks of a manifest it opened: the run goes on only when the check lets
/// it. existed tells whether the current manifest's file was there before it was opened.
typedef std::function<PhaseResult(const boost::shared_ptr<InstallManifest>& manifest, bool existed)>
    OpenedManifestCheck;

/// Opens both manifests of the install root for the run's installiverse id, made when
/// missing (OpenInstallManifest), into manifest; existed tells whether the current
/// manifest's file was there before. Ends the run with Failed when they cannot be opened
/// (OpenInstallManifest has logged why, or shown it for another installiverse). With
/// RememberRoot::Yes it then remembers the root: only a root whose manifest opened is ever
/// remembered, since a value naming a manifest that cannot be opened would end every later
/// run. Last it runs the check, when one is given: a root the check refuses stays
/// remembered, so that the next run finds what the manifest holds (a transaction to
/// resume, products whose root it is).
PhaseResult OpenRootManifest(const DriverRunState& state, const std::wstring& installRoot,
                             RememberRoot remember, boost::shared_ptr<InstallManifest>& manifest,
                             bool& existed, const OpenedManifestCheck& check = OpenedManifestCheck());

/// Ends the run as busy, after "#PreviousTermOtherUser.message#" under
/// "#PreviousTerm.title#", when another user than the one running this engine started
/// the transaction in progress (the names compared ignoring case): only that user may
/// resume or roll it back. Goes on otherwise.
PhaseResult RefuseOtherUsersTransaction(const DriverRunState& state, const InstallTransactionRunner& runner);
