// The install manifests of an empty install root, for the benchmarks of the transaction
// layer. Header only: the support library does not link the engine's layers, a benchmark
// that includes this links the transaction layer itself.
#pragma once

#include "bench/support/Workspace.h"
#include "model/IInstallModelManager.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

namespace benchsupport
{
/// Opens (creating them) the manifests of the install root "root/" in space as a run
/// opens them, under the installiverse id "bench"; throws std::runtime_error when they
/// cannot be opened.
inline boost::shared_ptr<InstallManifest> OpenInstallManifests(
    const Workspace& space, const boost::shared_ptr<IInstallModelManager>& models)
{
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    bool existed = false;
    const auto manifest =
        OpenInstallManifest(ToWideString(space.Path("root/")), installData, models, L"bench", existed, false);
    if (!manifest)
        throw std::runtime_error("cannot open the install manifests");
    return manifest;
}
} // namespace benchsupport
