// The engine's small text rules: the case rules, truth words, trimming, splitting,
// list membership, path separators and normalisation, and a time stamp text.
#pragma once

#include <string>
#include <vector>

// ---- Case rules. The three stay distinct: which one a caller uses is part of its design.

/// Copy with only A-Z folded to a-z; every other character, non-ASCII letters
/// included, is unchanged. Used for DU identifiers and most property ids.
std::wstring ToLowerAscii(const std::wstring& text);

/// Copy lower-cased through Poco's UTF-8 case folding (the same as PocoWrapper::toLower).
std::wstring ToLower(const std::wstring& text);

/// Locale-independent stand-in for the C runtime's towlower: one character folded with
/// Poco::Unicode::toLower, whatever the process locale is.
wchar_t TowLower(wchar_t c);
/// TowLower applied to every character of the text.
std::wstring TowLower(const std::wstring& text);

// ---- Truth words.

/// PocoWrapper::trim, PocoWrapper::toLower, then one of "true", "yes", "on", "1".
bool IsTrueString(const std::wstring& text);
/// As IsTrueString with "false", "no", "off", "0". A text may be neither.
bool IsFalseString(const std::wstring& text);
/// "true" or "false".
std::wstring BoolToString(bool flag);

// ---- Trimming, splitting and lists.

/// Removes leading and trailing blanks (" " only) in place.
void TrimBlanks(std::wstring& text);

/// Appends to pieces, in order, every maximal run of characters none of which is in
/// delimiters; no empty piece is ever appended. pieces is not cleared first.
void SplitString(const std::wstring& text, std::vector<std::wstring>& pieces, const std::wstring& delimiters);

/// True when some ";"-separated token of list, trimmed (empty tokens kept), equals value
/// ignoring case (PocoWrapper::icompare). An empty value is in no list.
bool IsInSemicolonList(const std::wstring& value, const std::wstring& list);

// ---- Path separators. The helpers keep their "Backslash" names, but every place that
// puts path pieces together uses the native separator below (docs/porting.md).

/// The native path separator.
inline constexpr wchar_t NativeSeparator = L'/';
inline constexpr const wchar_t* NativeSeparatorText = L"/";

/// True when the text is not empty and ends in the native separator.
bool HasTrailingBackslash(const std::wstring& text);
/// Copy with the native separator appended, unless the text is empty or already ends
/// in it.
std::wstring AddTrailingBackslash(const std::wstring& text);
/// folder and name with one native separator between them (name alone when folder is
/// empty). JoinPath(root, L"InstallData") == AddTrailingBackslash(root) + L"InstallData".
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
/// A fixed folder text written with "\" (such as "InstallData\\InstallCache\\") in
/// native form: every "\" becomes the native separator. Only for the engine's own
/// constant texts; "\" is an ordinary character in outside Linux file names.
std::wstring ToNativeSeparators(const std::wstring& text);

/// "\" turned into "/", split at "/" (empty pieces dropped), blanks trimmed around each
/// piece (a piece that becomes empty stays), rejoined with "/" after as many leading "/"
/// as the text had. A text without pieces ("/", "") comes back with only "\" turned.
std::wstring NormalizePath(const std::wstring& text);
/// NormalizePath for a path a user gives (the install root): only "/" separates its
/// names, and "\" is an ordinary character of a Linux file name, kept as it is.
std::wstring NormalizeNativePath(const std::wstring& text);

// ---- Time.

/// The local time now as "%Y.%m.%d.%H.%M.%S", for example "2020.05.07.14.03.59".
std::wstring GetTimestampString();
