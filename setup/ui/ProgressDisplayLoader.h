// Making the progress display of a session: a silent monitor, or the display from the
// progress library in the UI binary folder.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IProgressMonitor;
class IStringResolver;

/// Silent: a new SilentProgressMonitor, and nothing is loaded. Otherwise the monitor
/// made by the entry point "GetProgressMonitor" of the library `uiBinaryFolder` +
/// "Maelith.so", or + "Orvessa.so" when the first file does not exist (the folder text
/// is used as given, with no separator added). Empty, with an Error line, when neither
/// library nor its entry point can be found; a library path without a folder (an empty
/// `uiBinaryFolder`) counts as not found, so no library is looked up on the loader's
/// search path. The engine folder is not used. The library stays loaded until the
/// process ends.
boost::shared_ptr<IProgressMonitor> GetProgressMonitor(
    bool silent, const std::wstring& engineFolder, const std::wstring& uiBinaryFolder,
    const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
    const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
    const std::wstring& cancelCaption, const std::wstring& cancelResumeText,
    const std::wstring& cancelMessage, const std::wstring& cancelExitSetupText,
    const boost::shared_ptr<IStringResolver>& stringResolver, int mode);
