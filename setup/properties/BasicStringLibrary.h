// The UI texts of one uitext file.
#pragma once

#include "properties/IStringLibrary.h"
#include "properties/UITextFile.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// A library over one uitext file, read once by the constructor.
///
/// A missing file, or one that yields no texts (unreadable, wrong root, a missing
/// required attribute, another `langcode`), leaves a library without strings: every
/// lookup then logs the warning "BasicStringLib: UI text not loaded." and finds
/// nothing. Immutable after construction.
class BasicStringLibrary : public IStringLibrary
{
  public:
    /// Reads the file for the language. An empty path, a missing file, or a path
    /// that is not a regular file is logged as an error and gives no strings.
    BasicStringLibrary(const std::wstring& uiTextPath, const std::wstring& setupUILanguage);

    bool lookupString(const std::wstring& id, std::wstring& text) override;
    bool hasString(const std::wstring& id) override;
    /// The file name of the library file (extension included) when it holds the id.
    std::wstring getLibraryName(const std::wstring& id) override;

  private:
    boost::shared_ptr<UITextStringMap> m_strings; ///< null when nothing was loaded
    std::wstring m_name;                          ///< file name; "" when the file is missing
};
