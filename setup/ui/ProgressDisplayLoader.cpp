#include "ui/ProgressDisplayLoader.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/SilentProgressMonitor.h"
#include "ui/ProgressMonitorEntryPoint.h"

#include <boost/make_shared.hpp>

namespace
{
// The path of the display library: the first library, or the second when no file is at
// the first path.
std::wstring ChooseLibrary(const std::wstring& uiBinaryFolder)
{
    const std::wstring first = uiBinaryFolder + MakeDllName(L"Maelith");
    if (PocoWrapper::File(first).exists())
        return first;
    return uiBinaryFolder + MakeDllName(L"Orvessa");
}
} // namespace

boost::shared_ptr<IProgressMonitor> GetProgressMonitor(
    bool silent, const std::wstring& /*engineFolder*/, const std::wstring& uiBinaryFolder,
    const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
    const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
    const std::wstring& cancelCaption, const std::wstring& cancelResumeText,
    const std::wstring& cancelMessage, const std::wstring& cancelExitSetupText,
    const boost::shared_ptr<IStringResolver>& stringResolver, int mode)
{
    InstallLog::Info(L"Getting progress monitor from UI library");
    if (silent)
        return boost::make_shared<SilentProgressMonitor>();

    const std::wstring library = ChooseLibrary(uiBinaryFolder);
    // A name without a folder would be looked up on the loader's search path, where any
    // library of that name may lie; the display comes from the UI binary folder only.
    LoadedFunction entry;
    if (library.find(L'/') != std::wstring::npos)
        entry = LoadLibraryFunction(library, L"GetProgressMonitor");
    if (!entry)
    {
        InstallLog::Error(L"GetProgressMonitor found that functionPointer == NULL");
        return boost::shared_ptr<IProgressMonitor>();
    }
    const auto function = reinterpret_cast<ProgressMonitorEntryPoint>(entry.function);
    return function(prepareLaunchText, uiResourcesFolder, billboardImageName, cancelButtonText, cancelCaption,
                    cancelMessage, cancelResumeText, cancelExitSetupText, stringResolver, mode);
}
