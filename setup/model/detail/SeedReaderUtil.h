// Small helpers shared by the seed readers of this layer (not part of its interface).
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "InstallModelImpl/SeedTypes.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/XmlUtils.h"

#include <cstring>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <utility>
#include <vector>

// A required, non-empty attribute: one assertion for its absence, one for an empty
// text, each naming the variable so the failure reads as the seed's fault. The second
// reads "*<text> != L\"\"" while testing emptiness directly.
#define VELMORA_ASSERT_TEXT(text)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        VELMORA_ASSERT(text.get() != NULL);                                                                  \
        VELMORA_ASSERT_AS(!text->empty(), "*" #text " != L\"\"", L"");                                       \
    } while (false)

namespace SeedReaderUtil
{
/// Only element nodes are read; text, comments and the like are passed over.
inline bool IsElement(const rapidxml::xml_node<char>* node)
{
    return node->type() == rapidxml::node_element;
}

/// Element and attribute names compare exactly, case included. The names are those of
/// SeedParserStrings, whose length is known: most names differ in length, which
/// settles them without reading a byte.
template <std::size_t N> bool IsNamed(const rapidxml::xml_node<char>* node, const char (&name)[N])
{
    return node->name_size() == N - 1 && 0 == std::memcmp(node->name(), name, N - 1);
}

template <std::size_t N> bool IsElementNamed(const rapidxml::xml_node<char>* node, const char (&name)[N])
{
    return IsElement(node) && IsNamed(node, name);
}

/// GetSingleChildElement for the names of SeedParserStrings ("" for any element).
template <std::size_t N>
rapidxml::xml_node<char>* GetSingleChild(const rapidxml::xml_node<char>* element, const char (&name)[N])
{
    return GetSingleChildElement(element, name, N - 1);
}

/// A list a reader fills for an element whose constructor copies it (into the seed
/// arena), so the list itself is never kept. It is borrowed from this thread's spare
/// lists and given back empty, keeping its capacity: once the spares have grown,
/// filling one allocates nothing. Nested readers each borrow a list of their own.
template <class T> class ScratchList
{
  public:
    ScratchList()
    {
        std::vector<InstallModel::ElementList<T>>& spares = Spares();
        if (!spares.empty())
        {
            m_items = std::move(spares.back());
            spares.pop_back();
        }
    }
    ~ScratchList()
    {
        m_items.clear();
        Spares().push_back(std::move(m_items));
    }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    InstallModel::ElementList<T>& Items()
    {
        return m_items;
    }

    /// A pointer to the list that owns nothing, for a constructor that copies the
    /// list before it returns; it must not be kept.
    InstallModel::ElementListPtr<T> View()
    {
        return InstallModel::ElementListPtr<T>(InstallModel::ElementListPtr<T>(), &m_items);
    }

  private:
    static std::vector<InstallModel::ElementList<T>>& Spares()
    {
        thread_local std::vector<InstallModel::ElementList<T>> spares;
        return spares;
    }

    InstallModel::ElementList<T> m_items;
};

/// The node's name as wide text, for log lines.
inline std::wstring NameOf(const rapidxml::xml_node<char>* node)
{
    return ToWideString(std::string(node->name(), node->name_size()));
}
} // namespace SeedReaderUtil
