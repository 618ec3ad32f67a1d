/*
 * Turns the file names in a UI text folder into a list of language codes, then picks one code by
 * matching the system locale against that list. GetDefaultInstallerLanguage chains the two steps:
 * the joined text from GetAvailableUILanguages goes straight in as the available list of
 * GetInstallerLangCode. Nothing is kept between calls, so each call lists the folder and asks for
 * the locale again.
 */
#include "setuplib/InstallerLanguage.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "platform/ISystemFacts.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"

#include <boost/algorithm/string/join.hpp>
#include <set>
#include <vector>

namespace
{
const int Info = 2;
const int Warn = 3;
} // namespace

std::wstring GetAvailableUILanguages(const std::wstring& folder)
{
    // The folder text is native already; no separators need turning.
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(folder).list(names))
        return std::wstring();

    const std::wstring languageMarker = UITextLanguageMarker;
    const std::wstring fileMarker = UITextFileMarker;
    // The set both sorts the codes and drops repeats, so two products that each have a "de" file
    // add one entry.
    std::set<std::wstring> codes;
    for (const std::wstring& name : names)
    {
        const std::size_t language = name.rfind(languageMarker);
        if (language == std::wstring::npos)
            continue;
        const std::size_t codeStart = language + languageMarker.size();
        const std::size_t file = name.rfind(fileMarker);
        // A marker that ends before the code starts must be skipped here: file - codeStart is
        // unsigned and would wrap, making substr take the rest of the name. In
        // "product.lang_de.uitext.xml" codeStart is 13 and file is 15, which gives "de".
        if (file == std::wstring::npos || file < codeStart)
            continue;
        // "x.lang_.uitext.xml" names no language; an empty code would only put an
        // empty entry into the list.
        if (file > codeStart)
            codes.insert(name.substr(codeStart, file - codeStart));
    }
    return boost::algorithm::join(codes, L";");
}

std::wstring GetInstallerLangCode(const std::wstring& available, const boost::shared_ptr<ILogger>& logger)
{
    VELMORA_ASSERT(logger);
    logger->Log(Info, L"Mapping system locale to installer lang code...");

    const Platform::UILocale locale = Platform::GetSystemFacts()->GetUILocale();
    logger->Log(Info, L"  Language: " + locale.language);
    logger->Log(Info, L"  Country: " + locale.country);

    // Only the language is lower-cased; the country comparisons below are exact and expect
    // capitals.
    std::wstring code = PocoWrapper::toLower(locale.language);
    // Chinese is told apart by script, which the country gives; the language is not
    // looked at, so English (Singapore) gives simplified Chinese.
    const std::wstring& country = locale.country;
    if (country == L"CN" || country == L"SG")
        code = SimplifiedChineseLangCode;
    else if (country == L"TW" || country == L"HK" || country == L"MO")
        code = TraditionalChineseLangCode;
    logger->Log(Info, L"Calculated installer lang code string as: " + code);

    // The fallback below is returned without being looked up in the list itself.
    if (IsInSemicolonList(code, available))
        return code;
    logger->Log(Warn,
                L"Calculated installer lang code string is not in available setup langs list: " + available);
    logger->Log(Warn, std::wstring(L"Resetting calculated installer lang code string to ") +
                          FallbackInstallerLangCode + L".");
    return FallbackInstallerLangCode;
}

std::wstring GetDefaultInstallerLanguage(const std::wstring& folder)
{
    return GetInstallerLangCode(GetAvailableUILanguages(AddTrailingBackslash(folder) + UITextFolderText),
                                InstallLogLogger::GetInstallLogLogger());
}
