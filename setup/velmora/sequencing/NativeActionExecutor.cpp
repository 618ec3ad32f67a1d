#include "velmora/sequencing/NativeActionExecutor.h"

#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"
#include "platform/RealPath.h"
#include "properties/IActionExecuteData.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/ActionEntryPoint.h"

#include <Poco/Mutex.h>
#include <map>
#include <utility>

namespace
{
const wchar_t* const ActionsFolderArgument = L"$du.actionsdir";

using InstallModel::TextOrEmpty;

/// A text fit for a log line: a NUL would end the line early.
std::wstring Printable(const std::wstring& text)
{
    std::wstring printable;
    for (const wchar_t c : text)
    {
        if (c == L'\0')
            printable += L"\\0";
        else
            printable += c;
    }
    return printable;
}

/// The library's real path (soft links, "." and ".." resolved), by which the executor keeps
/// it loaded; the path as given when it cannot be resolved, for the load to report why.
std::wstring RealLibraryPath(const std::wstring& library)
{
    const std::string real = Platform::RealPath(ToUtf8String(library));
    return real.empty() ? library : ToWideString(real);
}

/// True when the name can only name a file directly inside the actions folder.
bool IsPlainFileName(const std::wstring& name)
{
    return name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos;
}

class NativeActionExecutor final : public IActionExecutor
{
  public:
    explicit NativeActionExecutor(const std::wstring& engineFolder) : m_engineFolder(engineFolder)
    {
        InstallLog::Info(L"Action library executor ready; engine folder: " + m_engineFolder);
    }

    int ExecuteAction(boost::shared_ptr<IActionContext> context,
                      boost::shared_ptr<IActionExecuteData> data) override
    {
        const std::wstring actionId = TextOrEmpty(data->GetActionId());
        const std::wstring sourceName = TextOrEmpty(data->GetSourceName());
        const std::wstring entryPoint = TextOrEmpty(data->GetEntryPoint());
        const std::wstring actionsFolder = TextOrEmpty(context->GetArgument(ActionsFolderArgument));

        std::wstring library = MakeDllName(sourceName);
        if (!actionsFolder.empty() && IsPlainFileName(sourceName))
            library = JoinPath(actionsFolder, library);
        // An action that cannot run has not done its work, and the engine cannot know
        // that the product is whole without it: the transaction rolls back rather than
        // commit a product that is not there (in a product sequence, or while rolling
        // back, the answer changes nothing).
        const auto refuse = [&](const std::wstring& reason) {
            InstallLog::Error(L"Cannot run action '" + actionId + L"' (library '" + Printable(library) +
                              L"', entry point '" + Printable(entryPoint) + L"'): " + reason);
            return static_cast<int>(ActionResult::Rollback);
        };

        if (actionsFolder.empty())
            return refuse(L"the actions folder ($du.actionsdir) is empty.");
        if (sourceName.empty())
            return refuse(L"the action names no library.");
        if (entryPoint.empty())
            return refuse(L"the action names no entry point.");
        // The library stays inside the DU's actions folder, whatever the seed says.
        if (!IsPlainFileName(sourceName))
            return refuse(L"a library name must not hold \"/\", \"\\\" or NUL.");

        const ActionEntryPoint function = FindEntryPoint(library, entryPoint);
        if (function == nullptr)
            return refuse(L"the library or its entry point cannot be loaded.");
        return function(context.get(), data.get());
    }

  private:
    /// The entry point, loading its library on the first use of its real path for the rest
    /// of the run; null after the loader's lines.
    ActionEntryPoint FindEntryPoint(const std::wstring& library, const std::wstring& entryPoint)
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        const std::wstring realPath = RealLibraryPath(library);
        const auto known = m_entryPoints.find(std::make_pair(realPath, entryPoint));
        if (known != m_entryPoints.end())
            return known->second;

        LoadedFunction found;
        const auto loaded = m_libraries.find(realPath);
        if (loaded != m_libraries.end())
        {
            found = FindLibraryFunction(loaded->second, entryPoint);
        }
        else
        {
            InstallLog::Info(L"Loading action library: " + library);
            found = LoadLibraryFunction(library, entryPoint);
            if (found)
                m_libraries[realPath] = found;
        }
        if (!found)
            return nullptr;
        const ActionEntryPoint function = reinterpret_cast<ActionEntryPoint>(found.function);
        m_entryPoints[std::make_pair(realPath, entryPoint)] = function;
        return function;
    }

    std::wstring m_engineFolder;
    Poco::FastMutex m_mutex;
    /// A loaded entry point of each library by real path; its handle keeps the library.
    std::map<std::wstring, LoadedFunction> m_libraries;
    std::map<std::pair<std::wstring, std::wstring>, ActionEntryPoint> m_entryPoints;
};
} // namespace

boost::shared_ptr<IActionExecutor> GetNativeActionExecutor(const std::wstring& engineFolder)
{
    return boost::shared_ptr<IActionExecutor>(new NativeActionExecutor(engineFolder));
}
