// The run's two progress displays, opened through its UI lifecycle with the run's texts.
#pragma once

#include <boost/shared_ptr.hpp>

class IProgressMonitor;
struct DriverRunState;

/// The two displays of a run, in the order they open.
enum class RunProgressDisplay
{
    /// While the run prepares, up to product sequence #2: caption "#PrepareLaunch#".
    Preparation,
    /// The installation: caption "#DialogCaption#".
    Installation,
};

/// Opens the display through the run state's UI lifecycle (CreateProgressMonitor for the
/// preparation, startProgressMonitor for the installation) with the engine folder, the
/// UI binary and resources folders of the run's special properties, the billboard
/// "billboard.bmp", the display's caption and cancel texts as the run's string resolver
/// gives them, and that resolver; answers the display's monitor (null when the lifecycle
/// gave none).
boost::shared_ptr<IProgressMonitor> OpenProgressDisplay(const DriverRunState& state,
                                                        RunProgressDisplay display);
