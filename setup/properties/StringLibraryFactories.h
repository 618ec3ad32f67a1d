// Where each kind of UI text library lives, and the fallback to English of the
// libraries that the product brings.
#pragma once

#include "properties/IStringLibrary.h"

#include <boost/shared_ptr.hpp>
#include <string>

// Every factory returns a new BasicStringLibrary; a missing file gives a library
// without strings (and an error line), never a null pointer. Folders are expected
// to end in the native separator; one is added when missing. A language code or
// dialog name holding a path separator names no file of its folder: it is logged
// and treated as a missing file.

/// The engine's own texts: <engineFolder>uitext/velmora.lang_<code>.uitext.xml. No fallback.
boost::shared_ptr<IStringLibrary> CreateEngineStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& engineFolder);

/// The same library as CreateEngineStringLibrary: the engine's own texts in the language.
boost::shared_ptr<IStringLibrary> CreateBasicStringLibrary(const std::wstring& languageCode,
                                                           const std::wstring& engineFolder);

/// The texts of a DU's actions: <duFolder>actions/strings/<code>.uitext.xml. No fallback.
boost::shared_ptr<IStringLibrary> CreateActionStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& duFolder);

/// <productUITextDir>product.lang_<code>.uitext.xml, falling back to "en" when the
/// file for the code is missing. The folder must not be empty (assertion).
boost::shared_ptr<IStringLibrary> CreateProductStringLibrary(const std::wstring& languageCode,
                                                             const std::wstring& productUITextDir);

/// <frameworkUITextDir>setup.ui.framework.lang_<code>.uitext.xml, falling back to "en".
boost::shared_ptr<IStringLibrary> CreateFrameworkStringLibrary(const std::wstring& languageCode,
                                                               const std::wstring& frameworkUITextDir);

/// <dialogUITextDir><dialogName>.lang_<code>.uitext.xml, falling back to "en".
boost::shared_ptr<IStringLibrary> CreateDialogStringLibrary(const std::wstring& languageCode,
                                                            const std::wstring& dialogUITextDir,
                                                            const std::wstring& dialogName);
