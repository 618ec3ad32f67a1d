// The language the installer speaks when nothing else was chosen: the user's UI
// language, if UI texts exist for it, else English.
#pragma once

#include "platform/ILogger.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The markers around the language code in a UI text file name
/// ("product.lang_de.uitext.xml" holds the code "de").
inline constexpr const wchar_t* UITextLanguageMarker = L"lang_";
inline constexpr const wchar_t* UITextFileMarker = L".uitext";
/// The language used when the user's own has no UI texts.
inline constexpr const wchar_t* FallbackInstallerLangCode = L"en";
/// The codes that name Chinese by script rather than by language.
inline constexpr const wchar_t* SimplifiedChineseLangCode = L"zh_CN";
inline constexpr const wchar_t* TraditionalChineseLangCode = L"zh_TW";

/// The language codes of the UI text files in a folder: for each entry name holding
/// "lang_" and, after its last "lang_", ".uitext", the text between the two. Distinct,
/// sorted by plain character order and joined by ";"; "" when the folder holds none or
/// cannot be listed (the file wrapper logs that).
std::wstring GetAvailableUILanguages(const std::wstring& folder);

/// The user's UI language (Platform::GetSystemFacts) as an installer language code:
/// the ISO 639 name lower-cased, except that the country alone decides for Chinese
/// (CN and SG give "zh_CN"; TW, HK and MO give "zh_TW"). When the code is not in the
/// ";"-separated available list it is "en", after two warnings. Logs each step through
/// the logger, which must not be null.
std::wstring GetInstallerLangCode(const std::wstring& available, const boost::shared_ptr<ILogger>& logger);

/// GetInstallerLangCode of the languages in the folder's UI text folder, with the
/// engine's logger. Callers pass the engine folder.
std::wstring GetDefaultInstallerLanguage(const std::wstring& folder);
