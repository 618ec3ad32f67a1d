#include "velmora/sequencing/NativeActionExecutor.h"

#include "platform/InstallLog.h"
#include "properties/IActionExecuteData.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/ActionEntryPoint.h"
#include "velmora/sequencing/detail/SequencingHelpers.h"

#include <Poco/Mutex.h>
#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>

namespace
{
const wchar_t* const ActionsFolderArgument = L"$du.actionsdir";

using SequencingDetail::TextOrEmpty;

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
    char* resolved = realpath(ToUtf8String(library).c_str(), nullptr);
    if (resolved == nullptr)
        return library;
    const std::wstring real = ToWideString(resolved);
    std::free(resolved);
    return real;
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
        const auto refuse = [&](const std::wstring& reason) {
            InstallLog::Error(L"Cannot run action '" + actionId + L"' (library '" + Printable(library) +
                              L"', entry point '" + Printable(entryPoint) + L"'): " + reason);
            return static_cast<int>(ActionResult::Failure);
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

        // `found` holds the library loaded while its code runs, whatever other actions
        // load meanwhile.
        const LoadedFunction found = FindEntryPoint(library, entryPoint);
        if (!found)
            return refuse(L"the library or its entry point cannot be loaded.");
        return reinterpret_cast<ActionEntryPoint>(found.function)(context.get(), data.get());
    }

  private:
    /// A library loaded by its real path and the entry points looked up in it.
    struct LoadedLibrary
    {
        std::wstring realPath;
        LoadedFunction library;
        std::map<std::wstring, LoadedFunction> entryPoints;
    };

    /// The libraries kept loaded between actions: the most recently used first. A DU's
    /// actions run one after another and DUs often share one library, so a few loaded
    /// libraries spare nearly every load again; but each DU may ship its own copy, and
    /// every copy kept loaded costs its mapped pages (some 170 KB for a small library)
    /// for the rest of the run, which at a thousand DUs dwarfs the rest of the engine.
    static constexpr std::size_t KeptLibraries = 8;

    /// The entry point, with the library it is in kept loaded among the most recently
    /// used; empty after the loader's lines.
    LoadedFunction FindEntryPoint(const std::wstring& library, const std::wstring& entryPoint)
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        const std::wstring realPath = RealLibraryPath(library);
        auto loaded =
            std::find_if(m_libraries.begin(), m_libraries.end(),
                         [&realPath](const LoadedLibrary& kept) { return kept.realPath == realPath; });
        if (loaded != m_libraries.end())
        {
            m_libraries.splice(m_libraries.begin(), m_libraries, loaded);
            loaded = m_libraries.begin();
            const auto known = loaded->entryPoints.find(entryPoint);
            if (known != loaded->entryPoints.end())
                return known->second;
            const LoadedFunction found = FindLibraryFunction(loaded->library, entryPoint);
            if (found)
                loaded->entryPoints[entryPoint] = found;
            return found;
        }

        InstallLog::Info(L"Loading action library: " + library);
        const LoadedFunction found = LoadReleasableLibraryFunction(library, entryPoint);
        if (!found)
            return found;
        m_libraries.push_front(LoadedLibrary{realPath, found, {{entryPoint, found}}});
        // The least recently used goes; its library is unloaded once no action of it runs.
        if (m_libraries.size() > KeptLibraries)
            m_libraries.pop_back();
        return found;
    }

    std::wstring m_engineFolder;
    Poco::FastMutex m_mutex;
    std::list<LoadedLibrary> m_libraries;
};
} // namespace

boost::shared_ptr<IActionExecutor> GetNativeActionExecutor(const std::wstring& engineFolder)
{
    return boost::shared_ptr<IActionExecutor>(new NativeActionExecutor(engineFolder));
}
