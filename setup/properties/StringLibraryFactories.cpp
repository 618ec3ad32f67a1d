/*
 * Builds the paths of UI text files from a folder, a language code and mostly a library name, and
 * wraps each in a BasicStringLibrary. The product, framework and dialog libraries go through
 * CreateFallbackLibrary, which tests whether the file exists and switches to English if not; the
 * engine and action libraries take the requested language without that test. Paths come from
 * LibraryPath, which gives "" for a name part it refuses, so a library may be built on an empty
 * path.
 */
#include "properties/StringLibraryFactories.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "properties/BasicStringLibrary.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

namespace
{
const wchar_t* const UITextSuffix = L".uitext.xml";
const wchar_t* const LanguageMarker = L".lang_";
const wchar_t* const FallbackLanguage = L"en";

/// A language code or dialog name becomes part of one file name. Holding a
/// separator it would name a file elsewhere (a code such as "../../x" comes
/// from a property the user can set), so it names no file at all.
bool IsSafeNamePart(const std::wstring& part)
{
    // An embedded NUL counts as well, because a system call that takes a zero-terminated name
    // would stop there and lose the suffix. An empty part passes, which CreateActionStringLibrary
    // relies on.
    return part.find(L'/') == std::wstring::npos && part.find(L'\\') == std::wstring::npos &&
           part.find(L'\0') == std::wstring::npos;
}

/// The library file of the folder, or "" when a part of its name is unsafe.
std::wstring LibraryPath(const std::wstring& folder, const std::wstring& fileName,
                         const std::wstring& languageCode, const std::wstring& libraryName)
{
    // The parts are checked rather than the joined path, since the folder holds separators of its
    // own.
    if (!IsSafeNamePart(languageCode) || !IsSafeNamePart(libraryName))
    {
        InstallLog::Error(L"UI text file name holds a path separator: " + fileName);
        return std::wstring();
    }
    return AddTrailingBackslash(folder) + fileName;
}

std::wstring NamedLibraryPath(const std::wstring& folder, const std::wstring& libraryName,
                              const std::wstring& languageCode)
{
    // For "product" and "de" the file name is "product.lang_de.uitext.xml".
    return LibraryPath(folder, libraryName + LanguageMarker + languageCode + UITextSuffix, languageCode,
                       libraryName);
}

/// The libraries that the product brings (its own, the framework's, each dialog's)
/// fall back to English; a missing English file is not checked again and gives a
/// library without strings.
boost::shared_ptr<IStringLibrary> CreateFallbackLibrary(const std::wstring& languageCode,
                                                        const std::wstring& folder,
                                                        const std::wstring& libraryName,
                                                        const std::wstring& kind,
                                                        const std::wstring& capitalKind)
{
    std::wstring code = languageCode;
    std::wstring path = NamedLibraryPath(folder, libraryName, code);
    // The test for an empty path comes first, so a refused name is not looked for on disk and goes
    // straight to the English branch.
    if (!path.empty() && PocoWrapper::File(path).exists())
    {
        InstallLog::Info(L"Found " + kind + L" uitext in: " + path);
    }
    else
    {
        InstallLog::Error(capitalKind + L" uitext not found in: " + path);
        InstallLog::Error(L"Could not load " + kind + L" uitext file for the following locale: " + code +
                          L". Defaulting to English.");
        // Code and path change together, so that the library is told the language of the file it
        // is given. This also replaces a language code that LibraryPath refused.
        code = FallbackLanguage;
        path = NamedLibraryPath(folder, libraryName, code);
    }
    return boost::shared_ptr<IStringLibrary>(new BasicStringLibrary(path, code));
}
} // namespace

boost::shared_ptr<IStringLibrary> CreateEngineStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& engineFolder)
{
    const std::wstring folder = AddTrailingBackslash(AddTrailingBackslash(engineFolder) + L"uitext");
    // With "de" the file is "uitext\velmora.lang_de.uitext.xml" below the engine folder.
    return boost::shared_ptr<IStringLibrary>(
        new BasicStringLibrary(NamedLibraryPath(folder, L"velmora", languageCode), languageCode));
}

boost::shared_ptr<IStringLibrary> CreateBasicStringLibrary(const std::wstring& languageCode,
                                                           const std::wstring& engineFolder)
{
    return CreateEngineStringLibrary(languageCode, engineFolder);
}

boost::shared_ptr<IStringLibrary> CreateActionStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& duFolder)
{
    const std::wstring folder =
        AddTrailingBackslash(AddTrailingBackslash(AddTrailingBackslash(duFolder) + L"actions") + L"strings");
    // Action files carry no library name, hence the empty last argument: "de" gives
    // "de.uitext.xml" under "actions\strings" in the DU folder.
    const std::wstring path = LibraryPath(folder, languageCode + UITextSuffix, languageCode, std::wstring());
    return boost::shared_ptr<IStringLibrary>(new BasicStringLibrary(path, languageCode));
}

boost::shared_ptr<IStringLibrary> CreateProductStringLibrary(const std::wstring& languageCode,
                                                             const std::wstring& productUITextDir)
{
    VELMORA_ASSERT(!productUITextDir.empty());
    return CreateFallbackLibrary(languageCode, productUITextDir, L"product", L"product", L"Product");
}

boost::shared_ptr<IStringLibrary> CreateFrameworkStringLibrary(const std::wstring& languageCode,
                                                               const std::wstring& frameworkUITextDir)
{
    VELMORA_ASSERT(!frameworkUITextDir.empty());
    return CreateFallbackLibrary(languageCode, frameworkUITextDir, L"setup.ui.framework", L"framework",
                                 L"Framework");
}

boost::shared_ptr<IStringLibrary> CreateDialogStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& dialogUITextDir,
                                                            const std::wstring& dialogName)
{
    VELMORA_ASSERT(!dialogUITextDir.empty());
    // Here the library name comes from the caller, unlike the fixed names of the product and
    // framework libraries. A separator in it leaves an empty path for the requested language and
    // for English alike, and each attempt is logged as an error.
    return CreateFallbackLibrary(languageCode, dialogUITextDir, dialogName, L"dialog", L"Dialog");
}
