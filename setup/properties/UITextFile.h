// Reading of uitext files: the id/text pairs of one UI text library in one language.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

/// The texts of one library file by lower-cased string id (`PocoWrapper::toLower`).
typedef std::map<std::wstring, std::wstring> UITextStringMap;

/// Reads the texts of a uitext file for the language. The path and the language
/// must not be empty and the path must name a file: each is an assertion (callers
/// check the file first). Null when the file yields no texts; see getStringMap.
boost::shared_ptr<UITextStringMap> LoadStringMap(const std::wstring& uiTextPath,
                                                 const std::wstring& setupUILanguage);

/// Parses a uitext file (root `uitext`, one `language` with `langcode`, one `context`
/// of `string` elements with `id` and `value`). Null, after error lines, when the file
/// cannot be loaded, a required attribute is missing, or the file's `langcode` is not
/// exactly the language asked for (case-sensitive), whatever texts came before.
/// Unknown elements and repeated `language` or `context` elements are logged and
/// tolerated; a repeated id keeps the later text.
boost::shared_ptr<UITextStringMap> getStringMap(const std::wstring& uiTextPath,
                                                const std::wstring& setupUILanguage);
