// One of the product's three root product sequences, run by the driver: logged, checked,
// shown through its UI layer and executed, and what it wrote read first from then on.
#pragma once

#include "velmora/main/PhaseResult.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <functional>

class IUILayer;
struct DriverRunState;

namespace DiskCoster
{
class DiskCoster;
}

/// How one root product sequence runs.
struct RootProductSequenceRun
{
    /// 0, 1 or 2: the sequence in the product's list, and its invocation data folder,
    /// "InvocationData" + the index, in the logs folder.
    std::size_t index = 0;
    /// Makes the sequence's UI layer once the sequence is checked, together with what
    /// must happen just before it runs (a progress display closed).
    std::function<boost::shared_ptr<IUILayer>()> makeLayer;
    /// Prices the feature selection for the sequence's dialogs; none when null.
    boost::shared_ptr<DiskCoster::DiskCoster> diskCoster;
    /// Off: no dialog reaches the UI layer (ExecuteRootProductSequence).
    bool showDialogs = true;
    /// On: a changed feature selection is written to "_$features" after each element.
    bool trackFeatures = true;
};

/// Runs the root product sequence of the run's product: logs it (DumpProductSequence),
/// checks it against the dialog declarations (CheckProductSequence), makes its UI layer,
/// executes it over the feature tree with the run's action declarations, default object
/// model and InstallData's attribute provider, and removes its invocation data folder.
/// When the sequence answers a bank, that bank is read first of InstallData's bank from
/// then on and takes every later write. Answers the executor's result: no bank when the
/// sequence was cancelled (a failure throws).
ProductSequenceResult RunRootProductSequence(const DriverRunState& state, const RootProductSequenceRun& run);

/// The end of a run whose root product sequence stopped at a dialog (RunRootProductSequence
/// answered no bank). In a visible run the user cancelled: Cancelled. A silent run has no
/// user to cancel: its dialog refused the values the run was given (or could not be shown
/// at all), so the run ends as unusable input, after an Error line that says so.
PhaseResult EndOfStoppedRootProductSequence(const DriverRunState& state, const RootProductSequenceRun& run);
