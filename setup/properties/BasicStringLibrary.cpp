#include "properties/BasicStringLibrary.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"

BasicStringLibrary::BasicStringLibrary(const std::wstring& uiTextPath, const std::wstring& setupUILanguage)
{
    if (uiTextPath.empty() || !PocoWrapper::File(uiTextPath).exists())
    {
        InstallLog::Error(L"UI Text file doesn't exists: " + uiTextPath);
        return;
    }
    m_name = PocoWrapper::Path(uiTextPath).getFileName();
    // LoadStringMap treats a path that is not a file as our own bug and aborts; a
    // folder on the media that happens to carry a library's name is bad data, so it
    // is refused here with an error line instead.
    if (!PocoWrapper::File(uiTextPath).isFile())
    {
        InstallLog::Error(L"UI Text file is not a regular file: " + uiTextPath);
        return;
    }
    // An empty language has no file of its own: no file's langcode can match it.
    if (setupUILanguage.empty())
    {
        InstallLog::Error(L"No UI language given for UI text file: " + uiTextPath);
        return;
    }
    m_strings = LoadStringMap(uiTextPath, setupUILanguage);
}

bool BasicStringLibrary::lookupString(const std::wstring& id, std::wstring& text)
{
    text.clear();
    if (!m_strings)
    {
        InstallLog::Warn(L"BasicStringLib: UI text not loaded.");
        return false;
    }
    const UITextStringMap::const_iterator found = m_strings->find(PocoWrapper::toLower(id));
    if (found == m_strings->end())
        return false;
    text = found->second;
    return true;
}

bool BasicStringLibrary::hasString(const std::wstring& id)
{
    std::wstring scratch;
    return lookupString(id, scratch);
}

std::wstring BasicStringLibrary::getLibraryName(const std::wstring& id)
{
    return hasString(id) ? m_name : std::wstring();
}
