/*
 * Runs one root product sequence, picked by its index, and passes the properties it yields on to
 * the install data, where later readers of the property bank find them. For a sequence that
 * stopped, a second function picks the exit code by whether the run is silent.
 */
#include "velmora/main/RootProductSequence.h"

#include "PocoWrapper/Path.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/FolderRemoval.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/sequencing/ProductSequenceCheck.h"

#include <string>

ProductSequenceResult RunRootProductSequence(const DriverRunState& state, const RootProductSequenceRun& run)
{
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    const boost::shared_ptr<InstallModel::IProductSequence> sequence =
        state.settled.rootProductSequences->at(run.index);
    // The parts are joined as plain text, so the logs folder must already end with a separator.
    // Index 0 gives "InvocationData0/", a folder of its own for each index.
    const PocoWrapper::Path invocationFolder = PocoWrapper::Path::forDirectory(
        installData->GetLogsFolder() + L"InvocationData" + std::to_wstring(run.index) + L"/");
    ProductSequenceCheck::DumpProductSequence(sequence);
    ProductSequenceCheck::CheckProductSequence(sequence, installData, state.settled.dialogDeclarations);

    const boost::shared_ptr<IUILayer> layer = run.makeLayer();
    const ProductSequenceResult result = ProductSequenceExecutor::ExecuteProductSequence(
        sequence, layer, state.settled.dialogDeclarations, state.actionDeclarationProvider, invocationFolder,
        state.rootFeatureNode, installData->GetPropertyAttributeProvider(), installData,
        state.defaultObjectModel, run.diskCoster, run.showDialogs, run.trackFeatures);
    RemoveFolder(invocationFolder);

    // Only the presence of a bank is tested, so a stopped sequence that returns one is merged too;
    // without one, the current bank stays.
    if (result.propertyBank)
        installData->SetPropBank(
            CreateChainedPropertyBank(installData->GetChainedPropBank(), result.propertyBank));
    return result;
}

PhaseResult EndOfStoppedRootProductSequence(const DriverRunState& state, const RootProductSequenceRun& run)
{
    if (!IsSilentRun(state.settled.options))
        return PhaseResult::EndWith(EngineExitCode::Cancelled);
    // The index counts from 0 but the log from 1: index 0 is reported as "#1".
    InstallLog::Error(L"Product sequence #" + std::to_wstring(run.index + 1) +
                      L" stopped at a dialog of this silent run: the values given were refused, or the "
                      L"dialog could not be shown.  Exiting...");
    return PhaseResult::EndWith(EngineExitCode::UnusableInput);
}
