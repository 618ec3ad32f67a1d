/*
 * Answers string lookups by walking the stored stack from its back and stopping at the first
 * library that claims the id.
 */
#include "properties/ChainedStringLibrary.h"

ChainedStringLibrary::ChainedStringLibrary(const std::vector<boost::shared_ptr<IStringLibrary>>& libraries)
    : m_libraries(libraries)
{
}

bool ChainedStringLibrary::lookupString(const std::wstring& id, std::wstring& text)
{
    text.clear();
    for (auto library = m_libraries.rbegin(); library != m_libraries.rend(); ++library)
    {
        if (*library && (*library)->lookupString(id, text))
            return true;
    }
    // A library that missed could still have written to the text, so it is emptied again before
    // failure is reported.
    text.clear();
    return false;
}

bool ChainedStringLibrary::hasString(const std::wstring& id)
{
    std::wstring scratch;
    return lookupString(id, scratch);
}

std::wstring ChainedStringLibrary::getLibraryName(const std::wstring& id)
{
    for (auto library = m_libraries.rbegin(); library != m_libraries.rend(); ++library)
    {
        // Possession is asked first, since an empty name alone would not tell a miss from a
        // nameless holder.
        if (*library && (*library)->hasString(id))
            return (*library)->getLibraryName(id);
    }
    return std::wstring();
}
