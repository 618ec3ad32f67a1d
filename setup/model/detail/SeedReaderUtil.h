// Small helpers shared by the seed readers of this layer (not part of its interface).
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <cstring>
#include <rapidxml/rapidxml.hpp>
#include <string>

// A required, non-empty attribute: one assertion for its absence, one for an empty
// text, each naming the variable so the failure reads as the seed's fault.
#define VELMORA_ASSERT_TEXT(text)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        VELMORA_ASSERT(text.get() != NULL);                                                                  \
        VELMORA_ASSERT(*text != L"");                                                                        \
    } while (false)

namespace SeedReaderUtil
{
/// Only element nodes are read; text, comments and the like are passed over.
inline bool IsElement(const rapidxml::xml_node<char>* node)
{
    return node->type() == rapidxml::node_element;
}

/// Element and attribute names compare exactly, case included.
inline bool IsNamed(const rapidxml::xml_node<char>* node, const char* name)
{
    return 0 == std::strcmp(node->name(), name);
}

inline bool IsElementNamed(const rapidxml::xml_node<char>* node, const char* name)
{
    return IsElement(node) && IsNamed(node, name);
}

/// The node's name as wide text, for log lines.
inline std::wstring NameOf(const rapidxml::xml_node<char>* node)
{
    return ToWideString(std::string(node->name(), node->name_size()));
}
} // namespace SeedReaderUtil
