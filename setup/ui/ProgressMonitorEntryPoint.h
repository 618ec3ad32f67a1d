// What a progress display library exports: the entry point "GetProgressMonitor", which
// makes the display and answers it as a progress monitor. A display library includes
// this header and the interfaces it names, nothing else of the engine's.
#pragma once

#include "properties/IStringResolver.h"
#include "setuplib/IProgressMonitor.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Called once per display on the engine's main thread; the monitor's beginTask and
/// completeTask are then called on the UI thread, its other operations on the main
/// thread. Takes the texts already resolved (the cancel message before the cancel-resume
/// text), the run's string resolver and the mode. Answers an empty pointer when it cannot
/// make a display; must never let an exception escape.
typedef boost::shared_ptr<IProgressMonitor> (*ProgressMonitorEntryPoint)(
    const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
    const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
    const std::wstring& cancelCaption, const std::wstring& cancelMessage,
    const std::wstring& cancelResumeText, const std::wstring& cancelExitSetupText,
    boost::shared_ptr<IStringResolver> stringResolver, int mode);

/// Defines the entry point under its plain C name, visible to the loader:
///     VELMORA_PROGRESS_MONITOR_ENTRY_POINT { return boost::make_shared<MyDisplay>(...); }
#define VELMORA_PROGRESS_MONITOR_ENTRY_POINT                                                                 \
    extern "C" __attribute__((visibility("default"))) boost::shared_ptr<IProgressMonitor>                    \
    GetProgressMonitor(const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,         \
                       const std::wstring& billboardImageName, const std::wstring& cancelButtonText,         \
                       const std::wstring& cancelCaption, const std::wstring& cancelMessage,                 \
                       const std::wstring& cancelResumeText, const std::wstring& cancelExitSetupText,        \
                       boost::shared_ptr<IStringResolver> stringResolver, int mode)
