// UI texts by string id: the interface every text library answers.
#pragma once

#include <string>

/// A source of UI texts, looked up by string id (the id without the "#" around it).
///
/// Ids are compared after lower-casing through UTF-8 (`PocoWrapper::toLower`), so
/// "Title", "TITLE" and "title" name the same text, and so do "Ä" and "ä".
/// Libraries are made once and then only read; held by boost::shared_ptr.
class IStringLibrary
{
  public:
    virtual ~IStringLibrary() = default;

    /// True and the text when the library holds the id; false and "" otherwise.
    virtual bool lookupString(const std::wstring& id, std::wstring& text) = 0;
    /// Whether lookupString would find the id.
    virtual bool hasString(const std::wstring& id) = 0;
    /// The file name of the library that holds the id; "" when none does.
    virtual std::wstring getLibraryName(const std::wstring& id) = 0;

  protected:
    IStringLibrary() = default;
    IStringLibrary(const IStringLibrary&) = default;
    IStringLibrary& operator=(const IStringLibrary&) = default;
};
